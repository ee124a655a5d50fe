"""A desktop's settings portal reduced to its colour scheme, on the session bus it is given.

Serves org.freedesktop.portal.Settings at /org/freedesktop/portal/desktop under the name
org.freedesktop.portal.Desktop, as desktop portals do. Started with the first scheme
(0 no preference, 1 dark, 2 light); every line read from standard input sets a new one and
announces it with SettingChanged. Writes "ready" once the name is owned; ends at the end of input
or on SIGTERM.

Needs Debian's python3 with python3-dbus and python3-gi.
"""

import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

APPEARANCE = "org.freedesktop.appearance"
COLOR_SCHEME = "color-scheme"
SETTINGS = "org.freedesktop.portal.Settings"
PROPERTIES = "org.freedesktop.DBus.Properties"
# Interface versions as a current portal reports them. Chromium takes the portal service to be
# there only when its file chooser has a version; nothing here serves a file chooser's methods.
VERSIONS = {SETTINGS: 2, "org.freedesktop.portal.FileChooser": 4}


class NotFound(dbus.exceptions.DBusException):
    _dbus_error_name = "org.freedesktop.portal.Error.NotFound"


class UnknownProperty(dbus.exceptions.DBusException):
    _dbus_error_name = "org.freedesktop.DBus.Error.UnknownProperty"


class Settings(dbus.service.Object):
    def __init__(self, bus, scheme):
        super().__init__(bus, "/org/freedesktop/portal/desktop")
        self.scheme = scheme

    def value(self, namespace, key, variant_level):
        if (namespace, key) != (APPEARANCE, COLOR_SCHEME):
            raise NotFound("Requested setting not found")
        return dbus.UInt32(self.scheme, variant_level=variant_level)

    # The old method wraps the value in a second variant, as the real portal does.
    @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v")
    def Read(self, namespace, key):
        return self.value(namespace, key, 2)

    @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v")
    def ReadOne(self, namespace, key):
        return self.value(namespace, key, 1)

    @dbus.service.method(SETTINGS, in_signature="as", out_signature="a{sa{sv}}")
    def ReadAll(self, namespaces):
        wanted = not namespaces or any(
            APPEARANCE.startswith(n[:-1]) if n.endswith("*") else n == APPEARANCE for n in namespaces)
        if not wanted:
            return dbus.Dictionary({}, signature="sa{sv}")
        return dbus.Dictionary(
            {APPEARANCE: dbus.Dictionary({COLOR_SCHEME: dbus.UInt32(self.scheme)}, signature="sv")},
            signature="sa{sv}")

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if name != "version" or interface not in VERSIONS:
            raise UnknownProperty("No such property")
        return dbus.UInt32(VERSIONS[interface], variant_level=1)

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        found = {"version": dbus.UInt32(VERSIONS[interface])} if interface in VERSIONS else {}
        return dbus.Dictionary(found, signature="sv")

    @dbus.service.signal(SETTINGS, signature="ssv")
    def SettingChanged(self, namespace, key, value):
        pass

    def change(self, scheme):
        self.scheme = scheme
        self.SettingChanged(APPEARANCE, COLOR_SCHEME, dbus.UInt32(scheme, variant_level=1))


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    # The name is released when this object goes: after the loop.
    owned = dbus.service.BusName("org.freedesktop.portal.Desktop", bus, do_not_queue=True)
    settings = Settings(bus, int(sys.argv[1]))
    loop = GLib.MainLoop()

    def on_input(source, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        settings.change(int(line))
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
    print("ready", flush=True)
    loop.run()
    del owned


if __name__ == "__main__":
    main()
