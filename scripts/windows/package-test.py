#!/usr/bin/env python3
"""The Windows package script on stand-in programs built here with MinGW-w64: a static one
packs alone, one that needs the MinGW thread DLL gets it beside it, one that needs a DLL
found nowhere fails and leaves nothing behind; the check finds what a package lacks.
Skips (exit 77) without the cross compiler.

  package-test.py <repository root>
"""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import zipfile

root = pathlib.Path(sys.argv[1]).resolve()
script = root / "scripts" / "windows" / "package.py"
cc = "x86_64-w64-mingw32-gcc-posix"
if not shutil.which(cc) or not shutil.which("x86_64-w64-mingw32-objdump"):
    print(f"SKIPPED: {cc} or its objdump is missing (scripts/install-deps.sh installs them)")
    sys.exit(77)

failures = []


def expect(condition, text):
    if not condition:
        failures.append(text)
        print(f"package-test: FAILED: {text}")


def run(*args):
    return subprocess.run([sys.executable, str(script), *map(str, args)], capture_output=True,
                          text=True)


def compile_c(source, output, *flags):
    src = output.with_suffix(".c")
    src.write_text(source)
    subprocess.run([cc, str(src), "-o", str(output), *flags], check=True)


sys.path.insert(0, str(script.parent))
import package  # noqa: E402

version = package.program_version()
folder = f"korvane-{version}-windows-x64"

with tempfile.TemporaryDirectory() as scratch:
    work = pathlib.Path(scratch)
    static_dir, threaded_dir, missing_dir = (work / n for n in ("static", "threaded", "missing"))
    for d in (static_dir, threaded_dir, missing_dir):
        d.mkdir()
    compile_c("int main(void) { return 0; }\n", static_dir / "korvane.exe", "-static")
    compile_c("#include <pthread.h>\n"
              "static void* body(void* p) { return p; }\n"
              "int main(void) { pthread_t t; pthread_create(&t, 0, body, 0);\n"
              "  return pthread_join(t, 0); }\n", threaded_dir / "korvane.exe", "-pthread")
    # A DLL of our own that the program links against, then left out.
    compile_c("__declspec(dllexport) int stub_value(void) { return 7; }\n",
              missing_dir / "korvanestub.dll", "-shared")
    compile_c("__declspec(dllimport) int stub_value(void);\n"
              "int main(void) { return stub_value(); }\n", missing_dir / "korvane.exe",
              str(missing_dir / "korvanestub.dll"))
    (missing_dir / "korvanestub.dll").unlink()

    cases = [
        # (stand-in, DLLs expected beside korvane.exe, error expected)
        ("static", static_dir, [], None),
        ("threaded", threaded_dir, ["libwinpthread-1.dll"], None),
        ("missing", missing_dir, None, "korvane.exe needs korvanestub.dll"),
    ]
    for name, stand_in, dlls, error in cases:
        out = work / f"out-{name}"
        made = run("--exe", stand_in / "korvane.exe", "--output", out, stand_in)
        zip_path = out / f"{folder}.zip"
        if error:
            expect(made.returncode == 1, f"{name}: the package step exited {made.returncode}")
            expect(error in made.stderr, f"{name}: the error was {made.stderr!r}")
            left = sorted(p.name for p in out.iterdir()) if out.exists() else []
            expect(not left, f"{name}: left {left}")
            continue
        expect(made.returncode == 0, f"{name}: the package step failed: {made.stderr}")
        if made.returncode != 0:
            continue
        checked = run("--check", zip_path)
        expect(checked.returncode == 0, f"{name}: the check failed: {checked.stderr}")
        umask = os.umask(0)
        os.umask(umask)
        expect(zip_path.stat().st_mode & 0o777 == 0o666 & ~umask,
               f"{name}: the zip has mode {zip_path.stat().st_mode & 0o777:04o}")
        with zipfile.ZipFile(zip_path) as zf:
            names = set(zf.namelist())
            packed = sorted(pathlib.PurePosixPath(n).name for n in names if n.endswith(".dll"))
            expect(packed == dlls, f"{name}: packed DLLs {packed}, expected {dlls}")
            expect(zf.read(f"{folder}/korvane.exe") == (stand_in / "korvane.exe").read_bytes(),
                   f"{name}: korvane.exe is not the program given")
            notices = zf.read(f"{folder}/THIRD-PARTY-NOTICES.txt")
            expect(b"\r\n" in notices and b"\n" not in notices.replace(b"\r\n", b""),
                   f"{name}: the notices do not have Windows line endings")
            for license_name, _ in package.LICENSES:
                expect(f"{folder}/licenses/{license_name}" in names,
                       f"{name}: licenses/{license_name} is missing")
                expect(f"licenses/{license_name}".encode() in notices,
                       f"{name}: the notices do not name licenses/{license_name}")

    # The check, on packages that lack something or carry the wrong name.
    good = work / "out-threaded" / f"{folder}.zip"

    def copy_without(entry_suffix, target_name=f"{folder}.zip", private_suffix=None):
        target = pathlib.Path(tempfile.mkdtemp(dir=work)) / target_name
        with zipfile.ZipFile(good) as src, zipfile.ZipFile(target, "w") as dst:
            for info in src.infolist():
                if entry_suffix and info.filename.endswith(entry_suffix):
                    continue
                data = src.read(info)
                if private_suffix and info.filename.endswith(private_suffix):
                    info.external_attr = 0o600 << 16
                dst.writestr(info, data)
        return target

    bad_cases = [
        ("no USBPcap text", copy_without("/USBPCAP.txt"), "USBPCAP.txt is missing"),
        ("no thread DLL", copy_without("/libwinpthread-1.dll"),
         "korvane.exe needs libwinpthread-1.dll, which is neither a part of Windows nor in the "
         "package"),
        ("no program", copy_without("/korvane.exe"), "korvane.exe is missing"),
        ("another version", copy_without(None, "korvane-0.0.1-windows-x64.zip"),
         f"does not carry the version {version}"),
        ("a private text", copy_without(None, private_suffix="/USBPCAP.txt"),
         "USBPCAP.txt is readable by its owner alone (mode 0600)"),
    ]
    for name, zip_path, problem in bad_cases:
        checked = run("--check", zip_path)
        expect(checked.returncode == 1, f"check, {name}: exited {checked.returncode}")
        expect(problem in checked.stderr, f"check, {name}: said {checked.stderr!r}")

if failures:
    sys.exit(1)
print("package-test: all cases passed")
