"""The Windows program as shipped: a 32-bit GUI program that imports only the
system's known DLLs and carries its icon, background picture and manifest.

Runs for the win32 build only; the resources are read from the program's own
PE resource directory, parsed here.
"""

import os
import re
import shutil
import struct
import subprocess
import unittest
import xml.etree.ElementTree as ET

PLATFORM = os.environ.get("VORAND_PLATFORM", "posix")
BUILD_DIR = os.environ.get("VORAND_BUILD_DIR", "")
OBJDUMP = "i686-w64-mingw32-objdump"

RT_ICON, RT_RCDATA, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 10, 14, 16, 24

# DLLs the loader takes from the system folder whatever the search path says:
# the KnownDLLs of Windows 7 to 11, the loader's own, and the C run time.
KNOWN_DLLS = {
    "kernel32.dll", "kernelbase.dll", "ntdll.dll", "user32.dll", "gdi32.dll", "shell32.dll",
    "ole32.dll", "oleaut32.dll", "advapi32.dll", "msvcrt.dll", "comdlg32.dll", "imm32.dll",
    "shlwapi.dll", "ws2_32.dll", "rpcrt4.dll", "sechost.dll", "setupapi.dll", "psapi.dll",
    "normaliz.dll", "nsi.dll", "wldap32.dll", "imagehlp.dll", "msctf.dll", "clbcatq.dll",
    "combase.dll", "coml2.dll", "difxapi.dll", "shcore.dll",
}
# Never imported: the runtime is linked in, and these are loaded by full path.
FORBIDDEN = ("libstdc++", "libgcc", "libwinpthread", "winhttp", "bcrypt", "gdiplus", "dwmapi")


class PeImage:
    """The sections and the resource tree of a PE32 file."""

    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("no MZ header")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        self.machine, sections, _, _, _, optional_size, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
        optional = pe + 24
        self.magic = struct.unpack_from("<H", data, optional)[0]
        if self.magic != 0x10B:
            raise ValueError("not PE32")
        self.subsystem = struct.unpack_from("<H", data, optional + 68)[0]
        self.resource_rva, self.resource_size = struct.unpack_from("<II", data, optional + 96 + 2 * 8)
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            _, vsize, vaddr, rawsize, rawptr = struct.unpack_from("<8sIIII", data, table + 40 * i)
            self.sections.append((vaddr, max(vsize, rawsize), rawptr))

    def offset(self, rva):
        for vaddr, size, rawptr in self.sections:
            if vaddr <= rva < vaddr + size:
                return rawptr + rva - vaddr
        raise ValueError("RVA %#x outside every section" % rva)

    def resources(self):
        """{(type id, name id): bytes of the first language} for numeric ids."""
        if not self.resource_rva:
            return {}
        base = self.offset(self.resource_rva)

        def entries(at):
            named, ids = struct.unpack_from("<HH", self.data, base + at + 12)
            for i in range(named + ids):
                name, target = struct.unpack_from("<II", self.data, base + at + 16 + 8 * i)
                yield name, target

        found = {}
        for type_id, type_dir in entries(0):
            if type_id & 0x80000000 or not type_dir & 0x80000000:
                continue
            for name_id, name_dir in entries(type_dir & 0x7FFFFFFF):
                if name_id & 0x80000000 or not name_dir & 0x80000000:
                    continue
                for _, leaf in entries(name_dir & 0x7FFFFFFF):
                    rva, size = struct.unpack_from("<II", self.data, base + leaf)
                    start = self.offset(rva)
                    found[(type_id, name_id)] = self.data[start:start + size]
                    break
        return found


def jpeg_size(data):
    """(width, height) from the first start-of-frame marker, or None."""
    if data[:2] != b"\xFF\xD8":
        return None
    i = 2
    while i + 9 <= len(data):
        if data[i] != 0xFF:
            return None
        marker = data[i + 1]
        if marker in (0xD8, 0x01) or 0xD0 <= marker <= 0xD7:
            i += 2
            continue
        length = struct.unpack_from(">H", data, i + 2)[0]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            height, width = struct.unpack_from(">HH", data, i + 5)
            return width, height
        i += 2 + length
    return None


@unittest.skipUnless(PLATFORM == "win32", "the resources belong to the Windows program")
class WindowsProgram(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.path = os.path.join(BUILD_DIR, "VorandLauncher.exe")
        if not os.path.isfile(cls.path):
            raise AssertionError("%s was not built" % cls.path)
        with open(cls.path, "rb") as f:
            cls.image = PeImage(f.read())
        cls.resources = cls.image.resources()

    def objdump(self):
        if shutil.which(OBJDUMP) is None:
            self.fail("%s is missing (it comes with the mingw-w64 cross compiler)" % OBJDUMP)
        return subprocess.run([OBJDUMP, "-p", self.path], check=True, capture_output=True,
                              text=True).stdout

    def test_is_a_32_bit_gui_program(self):
        headers = self.objdump()
        self.assertIn("file format pei-i386", headers)
        self.assertRegex(headers, r"Subsystem\s+00000002\s+\(Windows GUI\)")
        self.assertEqual(self.image.machine, 0x14C)
        self.assertEqual(self.image.subsystem, 2)

    def test_imports_only_known_dlls(self):
        imported = [name.lower() for name in re.findall(r"DLL Name:\s*(\S+)", self.objdump())]
        self.assertIn("kernel32.dll", imported)
        for name in imported:
            self.assertFalse(any(bad in name for bad in FORBIDDEN), name)
            self.assertTrue(name in KNOWN_DLLS or name.startswith("api-ms-win-"),
                            "%s would be looked up beside the program" % name)

    def test_manifest_asks_for_administrator_common_controls_6_and_long_paths(self):
        manifest = self.resources.get((RT_MANIFEST, 1))
        self.assertIsNotNone(manifest, "no manifest resource 1")
        root = ET.fromstring(manifest)
        level = [e for e in root.iter() if e.tag.endswith("}requestedExecutionLevel")]
        self.assertEqual(len(level), 1)
        self.assertEqual(level[0].get("level"), "requireAdministrator")
        self.assertEqual(level[0].get("uiAccess"), "false")
        controls = [e for e in root.iter() if e.tag.endswith("}assemblyIdentity")
                    and e.get("name") == "Microsoft.Windows.Common-Controls"]
        self.assertEqual(len(controls), 1)
        self.assertEqual(controls[0].get("version"), "6.0.0.0")
        self.assertIn(controls[0].get("processorArchitecture"), ("x86", "*"))
        long_paths = [e for e in root.iter() if e.tag ==
                      "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}longPathAware"]
        self.assertEqual([e.text for e in long_paths], ["true"])

    def test_manifest_declares_per_monitor_dpi_awareness_with_a_system_aware_fallback(self):
        root = ET.fromstring(self.resources.get((RT_MANIFEST, 1)))
        values = {e.tag.split("}")[1]: (e.text or "").strip() for e in root.iter()
                  if e.tag.endswith("}dpiAware") or e.tag.endswith("}dpiAwareness")}
        self.assertEqual(values.get("dpiAwareness"), "PerMonitorV2, PerMonitor")
        self.assertEqual(values.get("dpiAware"), "true")  # Windows 7 and 8.1: system aware

    def test_background_is_a_1672_by_941_jpeg(self):
        picture = self.resources.get((RT_RCDATA, 101))
        self.assertIsNotNone(picture, "no RCDATA 101")
        self.assertEqual(jpeg_size(picture), (1672, 941))

    def test_icon_group_1_holds_every_size(self):
        group = self.resources.get((RT_GROUP_ICON, 1))
        self.assertIsNotNone(group, "no icon group 1")
        reserved, kind, count = struct.unpack_from("<HHH", group, 0)
        self.assertEqual((reserved, kind), (0, 1))
        sizes = set()
        for i in range(count):
            width, height, _, _, _, _, length, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
            icon = self.resources.get((RT_ICON, icon_id))
            self.assertIsNotNone(icon, "icon %d of the group is missing" % icon_id)
            self.assertEqual(len(icon), length)
            sizes.add((width or 256, height or 256))
        self.assertTrue({(s, s) for s in (16, 24, 32, 48, 64, 128, 256)} <= sizes, sizes)

    def test_carries_version_information(self):
        version = self.resources.get((RT_VERSION, 1))
        self.assertIsNotNone(version, "no version resource")
        self.assertIn("VorandLauncher.exe".encode("utf-16-le"), version)


if __name__ == "__main__":
    unittest.main()
