'''A Bluetooth daemon for tests that holds the devices given: {"devices": [{"path": "dev_AA_BB...",
"Address": ..., "Alias": ..., "Connected": bool, "Icon": ..., "UUIDs": [...], "Battery": 80}]}.'''

import dbus

from dbusmock import mockobject

BUS_NAME = 'org.bluez'
MAIN_OBJ = '/'
MAIN_IFACE = 'org.bluez.AgentManager1'
SYSTEM_BUS = True
IS_OBJECT_MANAGER = True


def load(mock, parameters):
    mock.AddObject('/org/bluez/hci0', 'org.bluez.Adapter1', {'Address': dbus.String('00:11:22:33:44:55')}, [])
    for device in parameters.get('devices', []):
        path = '/org/bluez/hci0/' + device['path']
        props = {
            'Address': dbus.String(device['Address']),
            'Alias': dbus.String(device.get('Alias', '')),
            'Name': dbus.String(device.get('Alias', '')),
            'Connected': dbus.Boolean(device.get('Connected', True)),
            'Icon': dbus.String(device.get('Icon', '')),
            'UUIDs': dbus.Array(device.get('UUIDs', []), signature='s'),
        }
        mock.AddObject(path, 'org.bluez.Device1', props, [])
        if 'Battery' in device:
            mockobject.objects[path].AddProperties('org.bluez.Battery1', {'Percentage': dbus.Byte(device['Battery'])})
