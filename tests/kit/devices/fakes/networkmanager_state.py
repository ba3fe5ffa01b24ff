'''NetworkManager for tests, its top-level state only: {"State": 70, "Metered": 0,
"primary": "wifi0", "active": {"wifi0": "802-11-wireless", "eth0": "802-3-ethernet"}}.'''

import dbus

BUS_NAME = 'org.freedesktop.NetworkManager'
MAIN_OBJ = '/org/freedesktop/NetworkManager'
MAIN_IFACE = 'org.freedesktop.NetworkManager'
SYSTEM_BUS = True

ACTIVE = 'org.freedesktop.NetworkManager.Connection.Active'


def load(mock, parameters):
    root = '/org/freedesktop/NetworkManager/ActiveConnection/'
    active = parameters.get('active', {})
    for name, kind in active.items():
        mock.AddObject(root + name, ACTIVE, {'Type': dbus.String(kind), 'Id': dbus.String(name)}, [])
    primary = parameters.get('primary')
    mock.AddProperties(MAIN_IFACE, {
        'State': dbus.UInt32(parameters.get('State', 70)),
        'Metered': dbus.UInt32(parameters.get('Metered', 0)),
        'PrimaryConnection': dbus.ObjectPath(root + primary if primary else '/'),
        'ActiveConnections': dbus.Array([dbus.ObjectPath(root + n) for n in active], signature='o'),
    })
