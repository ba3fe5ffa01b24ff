'''A power daemon for tests that lists the devices given: {"devices": [{"name": "mouse_dev", props...}]},
each property as the daemon's Device interface names it.'''

import dbus

BUS_NAME = 'org.freedesktop.UPower'
MAIN_OBJ = '/org/freedesktop/UPower'
MAIN_IFACE = 'org.freedesktop.UPower'
SYSTEM_BUS = True

DEVICE = 'org.freedesktop.UPower.Device'
TYPES = {'Type': dbus.UInt32, 'State': dbus.UInt32, 'Percentage': dbus.Double, 'PowerSupply': dbus.Boolean,
         'IsPresent': dbus.Boolean, 'Model': dbus.String, 'NativePath': dbus.String}
paths = []


def enumerate_devices(_self):
    return dbus.Array([dbus.ObjectPath(p) for p in paths], signature='o')


def load(mock, parameters):
    mock.AddProperties(MAIN_IFACE, {'DaemonVersion': dbus.String('1.90'), 'OnBattery': dbus.Boolean(False)})
    mock.AddMethod(MAIN_IFACE, 'EnumerateDevices', '', 'ao', enumerate_devices)
    for device in parameters.get('devices', []):
        path = '/org/freedesktop/UPower/devices/' + device['name']
        props = {k: TYPES[k](v) for k, v in device.items() if k in TYPES}
        mock.AddObject(path, DEVICE, props, [])
        paths.append(path)
