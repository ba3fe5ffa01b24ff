'''A small disk service for tests: drives with partitions that can be unmounted, ejected and
powered off. Parameters: {"drives": {id: {"ejectable": bool, "canPowerOff": bool, "busy": bool}},
"blocks": [{"name": "sdb1", "drive": id, "mounted": bool, "busy": bool}]}. A busy drive refuses Eject and
PowerOff.'''

import dbus

from dbusmock import mockobject

BUS_NAME = 'org.freedesktop.UDisks2'
MAIN_OBJ = '/org/freedesktop/UDisks2/Manager'
MAIN_IFACE = 'org.freedesktop.UDisks2.Manager'
SYSTEM_BUS = True

BLOCK = 'org.freedesktop.UDisks2.Block'
FILESYSTEM = 'org.freedesktop.UDisks2.Filesystem'
DRIVE = 'org.freedesktop.UDisks2.Drive'
ROOT = '/org/freedesktop/UDisks2'

busy = set()


def block_path(name):
    return f'{ROOT}/block_devices/{name}'


def resolve_device(_self, spec, _options):
    wanted = str(spec.get('path', ''))
    for path, obj in mockobject.objects.items():
        if BLOCK in obj.props and '/dev/' + path.rsplit('/', 1)[-1] == wanted:
            return dbus.Array([dbus.ObjectPath(path)], signature='o')
    return dbus.Array([], signature='o')


def block_devices(_self, _options):
    return dbus.Array([dbus.ObjectPath(p) for p, o in mockobject.objects.items() if BLOCK in o.props], signature='o')


def unmount(self, options):
    points = self.props[FILESYSTEM]['MountPoints']
    if len(points) == 0:
        raise dbus.exceptions.DBusException('not mounted', name='org.freedesktop.UDisks2.Error.NotMounted')
    if self.__dbus_object_path__ in busy and not options.get('force', False):
        raise dbus.exceptions.DBusException('target is busy', name='org.freedesktop.UDisks2.Error.DeviceBusy')
    self.props[FILESYSTEM]['MountPoints'] = dbus.Array([], signature='ay')


def drive_method(self, _options):
    if self.__dbus_object_path__ in busy:
        raise dbus.exceptions.DBusException('drive is busy', name='org.freedesktop.UDisks2.Error.DeviceBusy')


def load(mock, parameters):
    mock.AddMethod(MAIN_IFACE, 'ResolveDevice', 'a{sv}a{sv}', 'ao', resolve_device)
    mock.AddMethod(MAIN_IFACE, 'GetBlockDevices', 'a{sv}', 'ao', block_devices)
    for drive_id, drive in parameters.get('drives', {}).items():
        path = f'{ROOT}/drives/{drive_id}'
        mock.AddObject(path, DRIVE, {
            'Ejectable': dbus.Boolean(drive.get('ejectable', False)),
            'CanPowerOff': dbus.Boolean(drive.get('canPowerOff', False)),
        }, [])
        obj = mockobject.objects[path]
        obj.AddMethod(DRIVE, 'Eject', 'a{sv}', '', drive_method)
        obj.AddMethod(DRIVE, 'PowerOff', 'a{sv}', '', drive_method)
        if drive.get('busy'):
            busy.add(path)
    for block in parameters.get('blocks', []):
        path = block_path(block['name'])
        drive = f'{ROOT}/drives/{block["drive"]}' if block.get('drive') else '/'
        mock.AddObject(path, BLOCK, {'Drive': dbus.ObjectPath(drive)}, [])
        obj = mockobject.objects[path]
        points = [dbus.ByteArray(f'/media/me/{block["name"]}\0'.encode())] if block.get('mounted', True) else []
        obj.AddProperties(FILESYSTEM, {'MountPoints': dbus.Array(points, signature='ay')})
        obj.AddMethod(FILESYSTEM, 'Unmount', 'a{sv}', '', unmount)
        if block.get('busy'):
            busy.add(path)
