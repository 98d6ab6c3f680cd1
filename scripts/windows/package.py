#!/usr/bin/env python3
"""Packs the Windows program into korvane-<version>-windows-x64.zip, and checks such a zip.

  package.py <build dir> [--exe <path>] [--output <folder>]   (make windows-package)
  package.py --check <zip>

The zip holds one folder, korvane-<version>-windows-x64/, with korvane.exe, every DLL it
imports that is not a part of Windows (found beside it or in the MinGW-w64 tree, and the
DLLs those import in turn), THIRD-PARTY-NOTICES.txt, USBPCAP.txt and licenses/ with the
licence terms of the works the program is built from (the Debian copyright files of the
packages the build takes them from). The version is the one `korvane --version` prints.
The zip is written beside, renamed into place and then read back by the check; nothing is
left behind when a step or the check fails.
"""
import argparse
import os
import pathlib
import re
import stat
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
HERE = ROOT / "scripts" / "windows"
OBJDUMP = os.environ.get("KORVANE_OBJDUMP", "x86_64-w64-mingw32-objdump")
# The MinGW-w64 folders that hold the runtime DLLs a dynamically linked program may need.
MINGW_DLL_DIRS = [pathlib.Path("/usr/x86_64-w64-mingw32/lib")] + sorted(
    pathlib.Path("/usr/lib/gcc/x86_64-w64-mingw32").glob("*-posix"))
# The licence files: the name in licenses/ and the Debian package whose copyright file it is.
LICENSES = [
    ("dear-imgui.txt", "libimgui-dev"),
    ("glfw.txt", "libglfw3-dev"),
    ("sqlite.txt", "libsqlite3-dev"),
    ("zlib.txt", "libz-mingw-w64-dev"),
    ("stb.txt", "libstb-dev"),
    ("font-inter.txt", "fonts-inter-variable"),
    ("font-noto-cjk.txt", "fonts-noto-cjk"),
    ("font-dejavu.txt", "fonts-dejavu-core"),
    ("mingw-w64-runtime.txt", "mingw-w64-x86-64-dev"),
    ("gcc-runtime.txt", "gcc-mingw-w64-base"),
]
DOC_DIR = pathlib.Path(os.environ.get("KORVANE_DOC_DIR", "/usr/share/doc"))


class PackageError(Exception):
    pass


def program_version():
    header = ROOT / "src" / "app" / "include" / "app" / "command_line.hpp"
    match = re.search(r'kVersionText\s*=\s*"korvane ([0-9A-Za-z.+-]+)\\n"', header.read_text())
    if not match:
        raise PackageError(f"no version text in {header}")
    return match.group(1)


def system_dlls():
    names = set()
    for line in (HERE / "system-dlls.txt").read_text().splitlines():
        line = line.strip()
        if line and not line.startswith("#"):
            names.add(line.lower())
    return names


def is_system_dll(name, system):
    lower = name.lower()
    # The API sets are names the loader maps onto the system's own DLLs.
    return lower in system or lower.startswith(("api-ms-win-", "ext-ms-win-"))


def pe_machine(data):
    """The machine field of a PE image, or None when the bytes are not one."""
    if len(data) < 0x40 or data[:2] != b"MZ":
        return None
    offset = struct.unpack_from("<I", data, 0x3C)[0]
    if offset + 6 > len(data) or data[offset:offset + 4] != b"PE\0\0":
        return None
    return struct.unpack_from("<H", data, offset + 4)[0]


def imported_dlls(path):
    try:
        out = subprocess.run([OBJDUMP, "-p", str(path)], check=True, capture_output=True,
                             text=True).stdout
    except FileNotFoundError:
        raise PackageError(f"{OBJDUMP} is missing (scripts/install-deps.sh installs MinGW-w64)")
    except subprocess.CalledProcessError as error:
        raise PackageError(f"{OBJDUMP} could not read {path}: {error.stderr.strip()}")
    return [m.group(1) for m in re.finditer(r"^\s*DLL Name:\s*(\S+)\s*$", out, re.M)]


def needed_dlls(exe, system):
    """The DLLs beside the program that it needs, found and followed through their imports."""
    search = [exe.parent] + MINGW_DLL_DIRS
    found = {}
    pending = [(exe.name, name) for name in imported_dlls(exe)]
    while pending:
        importer, name = pending.pop()
        if is_system_dll(name, system) or name.lower() in found:
            continue
        for folder in search:
            candidates = [p for p in folder.glob("*.dll") if p.name.lower() == name.lower()]
            if candidates:
                found[name.lower()] = candidates[0]
                pending += [(name, n) for n in imported_dlls(candidates[0])]
                break
        else:
            where = ", ".join(str(f) for f in search)
            raise PackageError(f"{importer} needs {name}, which is not a part of Windows and "
                               f"is not in {where}")
    return sorted(found.values(), key=lambda p: p.name.lower())


def windows_text(path):
    """A text file with the line endings Windows' own tools show."""
    data = path.read_bytes().replace(b"\r\n", b"\n")
    return data.replace(b"\n", b"\r\n")


def package(exe, output, version):
    if not exe.is_file():
        raise PackageError(f"{exe} is missing (make windows builds it)")
    if pe_machine(exe.read_bytes()[:4096]) != 0x8664:
        raise PackageError(f"{exe} is not a 64-bit Windows program")
    system = system_dlls()
    dlls = needed_dlls(exe, system)
    licenses = []
    for name, package_name in LICENSES:
        source = DOC_DIR / package_name / "copyright"
        if not source.is_file():
            raise PackageError(f"{source} is missing (the package {package_name} is not "
                               "installed: scripts/install-deps.sh installs it)")
        licenses.append((name, source))

    folder = f"korvane-{version}-windows-x64"
    target = output / f"{folder}.zip"
    output.mkdir(parents=True, exist_ok=True)
    handle, scratch = tempfile.mkstemp(prefix=f".{folder}-", suffix=".zip", dir=output)
    os.close(handle)
    try:
        with zipfile.ZipFile(scratch, "w", zipfile.ZIP_DEFLATED) as zf:
            zf.write(exe, f"{folder}/korvane.exe")
            for dll in dlls:
                zf.write(dll, f"{folder}/{dll.name}")
            for name in ("THIRD-PARTY-NOTICES.txt", "USBPCAP.txt"):
                write_text_entry(zf, f"{folder}/{name}", windows_text(HERE / "package" / name))
            for name, source in licenses:
                write_text_entry(zf, f"{folder}/licenses/{name}", windows_text(source))
        # mkstemp makes the file for its owner alone; the package is as any file made here.
        umask = os.umask(0)
        os.umask(umask)
        os.chmod(scratch, 0o666 & ~umask)
        os.replace(scratch, target)
    except BaseException:
        os.unlink(scratch)
        raise
    return target


def write_text_entry(zf, name, text):
    """A text read by everyone once unpacked (writestr alone gives its entries mode 0600)."""
    entry = zipfile.ZipInfo(name, date_time=time.localtime()[:6])
    entry.compress_type = zipfile.ZIP_DEFLATED
    entry.external_attr = (stat.S_IFREG | 0o644) << 16
    zf.writestr(entry, text)


def check(zip_path):
    """Every problem found in a package, as texts (none: the package is whole)."""
    problems = []
    match = re.fullmatch(r"(korvane-[0-9A-Za-z.+-]+-windows-x64)\.zip", zip_path.name)
    if not match:
        return [f"{zip_path.name} is not named korvane-<version>-windows-x64.zip"]
    folder = match.group(1)
    if folder != f"korvane-{program_version()}-windows-x64":
        problems.append(f"{zip_path.name} does not carry the version {program_version()}")
    try:
        zf = zipfile.ZipFile(zip_path)
    except (OSError, zipfile.BadZipFile) as error:
        return [f"{zip_path} cannot be read: {error}"]
    with zf, tempfile.TemporaryDirectory() as scratch:
        names = set(zf.namelist())
        stray = sorted(n for n in names if not n.startswith(folder + "/"))
        if stray:
            problems.append(f"entries outside {folder}/: {', '.join(stray)}")
        wanted = ["korvane.exe", "THIRD-PARTY-NOTICES.txt", "USBPCAP.txt"]
        wanted += [f"licenses/{name}" for name, _ in LICENSES]
        for name in wanted:
            entry = f"{folder}/{name}"
            if entry not in names:
                problems.append(f"{entry} is missing")
            elif zf.getinfo(entry).file_size == 0:
                problems.append(f"{entry} is empty")
        for info in zf.infolist():
            mode = info.external_attr >> 16 & 0o777
            if mode and mode & 0o044 != 0o044:
                problems.append(f"{info.filename} is readable by its owner alone "
                                f"(mode {mode:04o})")
        exe_entry = f"{folder}/korvane.exe"
        if exe_entry not in names:
            return problems
        packed = {pathlib.PurePosixPath(n).name.lower(): n for n in names
                  if n.lower().endswith(".dll") and n.count("/") == 1}
        system = system_dlls()
        images = [exe_entry] + sorted(packed.values())
        for entry in images:
            path = pathlib.Path(scratch) / pathlib.PurePosixPath(entry).name
            path.write_bytes(zf.read(entry))
            if pe_machine(path.read_bytes()[:4096]) != 0x8664:
                problems.append(f"{entry} is not a 64-bit Windows image")
                continue
            for dll in imported_dlls(path):
                if not is_system_dll(dll, system) and dll.lower() not in packed:
                    problems.append(f"{entry} needs {dll}, which is neither a part of Windows "
                                    "nor in the package")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", type=pathlib.Path)
    parser.add_argument("--exe", type=pathlib.Path)
    parser.add_argument("--output", type=pathlib.Path)
    parser.add_argument("--check", type=pathlib.Path, metavar="ZIP")
    args = parser.parse_args()
    try:
        if args.check:
            problems = check(args.check)
            for problem in problems:
                print(f"windows-package: {problem}", file=sys.stderr)
            if problems:
                return 1
            print(f"windows-package: {args.check} holds the program, its notices and USBPcap text")
            return 0
        if not args.build:
            parser.error("a build folder or --check is needed")
        exe = args.exe or args.build / "bin" / "korvane.exe"
        target = package(exe, args.output or args.build, program_version())
        problems = check(target)
        if problems:
            target.unlink()
            raise PackageError("the package did not pass its check: " + "; ".join(problems))
        print(f"windows-package: wrote {target}")
        return 0
    except PackageError as error:
        print(f"windows-package: {error}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
