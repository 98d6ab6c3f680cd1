#!/usr/bin/env python3
"""Tests of scripts/check-layers.py: the tree passes as it is, and each fault planted into a
copy of it fails with the file, the line and the two layers.

usage: check-layers-test.py [SOURCE_ROOT]
"""

import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check-layers.py")

# (what is planted, {file: text to put at its top, or a whole new file}, expected line)
CASES = [
    ("an upward include",
     {"src/domain/src/format.cpp": '#include "storage/session_store.hpp"\n'},
     'src/domain/src/format.cpp:1: include "storage/session_store.hpp" points up: from '
     "src/domain to src/backend/storage"),
    ("an upward link",
     {"cores/json/CMakeLists.txt": "target_link_libraries(korvane_json PRIVATE korvane_usb_decoder)\n"},
     "cores/json/CMakeLists.txt:1: korvane_json links korvane_usb_decoder points up: from "
     "cores/json to cores/usb-decoder"),
    ("an upward link through an aggregate",
     {"cores/quarn-core/CMakeLists.txt": "target_link_libraries(quarn_icons PUBLIC quarn_kit)\n"},
     "cores/quarn-core/CMakeLists.txt:1: quarn_icons links quarn_kit points up: from kit icons "
     "(cores/quarn-core/src/icons) to kit components"),
    ("the kit including the domain",
     {"cores/quarn-core/src/theme/theme.cpp": '#include "domain/session.hpp"\n'},
     'cores/quarn-core/src/theme/theme.cpp:1: include "domain/session.hpp" points up: from '
     "kit foundations"),
    ("the kit including the product's catalog",
     {"cores/quarn-core/src/fonts/fonts.cpp": '#include "app/core/product_catalog.hpp"\n'},
     'cores/quarn-core/src/fonts/fonts.cpp:1: include "app/core/product_catalog.hpp" points up: '
     "from kit foundations"),
    ("the kit gallery including the product's catalog",
     {"cores/quarn-core/gallery/startup.cpp": '#include "app/core/product_catalog.hpp"\n'},
     'cores/quarn-core/gallery/startup.cpp:1: include "app/core/product_catalog.hpp" points up: '
     "from kit gallery"),
    ("kit icons including kit components",
     {"cores/quarn-core/include/quarn/components/button.hpp": "#pragma once\n",
      "cores/quarn-core/src/icons/painter.cpp": '#include "quarn/components/button.hpp"\n'},
     'cores/quarn-core/src/icons/painter.cpp:1: include "quarn/components/button.hpp" points '
     "up: from kit icons"),
    ("ImGui outside the runtime",
     {"cores/quarn-core/src/components/button.cpp": "#include <imgui.h>\n"},
     "cores/quarn-core/src/components/button.cpp:1: include <imgui.h> (GUI host runtime "
     "(cores/quarn-core/src/runtime)) from kit components (cores/quarn-core/src/{components,menu}):"
     " only the GUI host runtime uses it"),
    ("GLFW linked by the app core",
     {"src/app/core/CMakeLists.txt": "korvane_library(korvane_app_core DEPS korvane_domain)\n"
                                     "target_link_libraries(korvane_app_core PRIVATE "
                                     "PkgConfig::QUARN_GLFW)\n",
      "src/app/core/src/app.cpp": "int x;\n"},
     "src/app/core/CMakeLists.txt:2: korvane_app_core links PkgConfig::QUARN_GLFW"),
    ("a view including the store",
     {"src/ui/trace/src/trace_view.cpp": '#include "storage/session_store.hpp"\n'},
     'src/ui/trace/src/trace_view.cpp:1: include "storage/session_store.hpp" views never use '
     "storage, export or capture: from src/ui/trace to src/backend/storage"),
    ("a view including sqlite3.h",
     {"src/ui/shell/src/shell_view.cpp": "#include <sqlite3.h>\n"},
     "src/ui/shell/src/shell_view.cpp:1: include <sqlite3.h> (src/backend/storage) from "
     "src/ui/shell: views never use storage, export or capture"),
    ("libpcap below the live capture",
     {"src/domain/src/format.cpp": "#include <pcap.h>\n"},
     "src/domain/src/format.cpp:1: include <pcap.h> (src/backend/capture) from src/domain: "
     "points up"),
    ("a view linking the export",
     {"src/ui/descriptors/CMakeLists.txt": "korvane_library(korvane_ui_descriptors DEPS "
                                           "korvane_export)\n",
      "src/ui/descriptors/src/descriptors_view.cpp": "int y;\n"},
     "src/ui/descriptors/CMakeLists.txt:1: korvane_ui_descriptors links korvane_export views "
     "never use storage, export or capture"),
    ("trace including descriptors",
     {"src/ui/descriptors/include/descriptors/view.hpp": "#pragma once\n",
      "src/ui/trace/src/trace_view.cpp": '#include "descriptors/view.hpp"\n'},
     'src/ui/trace/src/trace_view.cpp:1: include "descriptors/view.hpp" points sideways between '
     "peers: from src/ui/trace to src/ui/descriptors"),
    ("GoogleTest in a library",
     {"src/domain/src/format.cpp": "#include <gtest/gtest.h>\n"},
     "src/domain/src/format.cpp:1: include <gtest/gtest.h> (outside) from src/domain: tests only"),
    ("test-support in a library",
     {"src/domain/src/format.cpp": '#include "testsupport/paths.hpp"\n'},
     'src/domain/src/format.cpp:1: include "testsupport/paths.hpp" test-support serves tests '
     "only"),
    ("two sources calling into each other",
     {"src/domain/src/inspector.cpp": '#include "domain/workspace_ops.hpp"\n'},
     "the modules inspector, workspace_ops of src/domain include each other"),
    ("two modules including each other through their headers",
     {"cores/usb-decoder/include/usb/time_text.hpp": '#include "usb/helpers.hpp"\n'},
     "the modules helpers, records, time_text of cores/usb-decoder include each other"),
    ("a folder outside the table",
     {"cores/mystery/src/thing.cpp": "int z;\n"},
     "cores/mystery/src/thing.cpp:1: the folder is not in the layer table"),
]


def copy_tree(root, into):
    def ignore(folder, names):
        return [n for n in names if n.startswith("build") or n in (".git", "seeds", "out")]
    for top in ("cores", "src", "test-support", "bench"):
        if os.path.isdir(os.path.join(root, top)):
            shutil.copytree(os.path.join(root, top), os.path.join(into, top), ignore=ignore)


def run(root):
    done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


def plant(root, changes):
    saved = {}
    for path, text in changes.items():
        full = os.path.join(root, path)
        saved[full] = open(full, encoding="utf-8").read() if os.path.exists(full) else None
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text + (saved[full] or ""))
    return saved


def restore(saved):
    for full, text in saved.items():
        if text is None:
            os.remove(full)
        else:
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.dirname(HERE)
    failures = []
    code, out = run(root)
    if code != 0:
        failures.append(f"the tree itself fails:\n{out}")
    with tempfile.TemporaryDirectory(prefix="korvane-layers-") as copy:
        copy_tree(root, copy)
        code, out = run(copy)
        if code != 0:
            failures.append(f"the copy of the tree fails:\n{out}")
        for label, changes, expected in CASES:
            saved = plant(copy, changes)
            code, out = run(copy)
            restore(saved)
            if code != 1 or expected not in out:
                failures.append(f"{label}: exit {code}, expected a line with\n  {expected}\n"
                                f"got:\n{out}")
    for f in failures:
        print("FAIL", f)
    print(f"check-layers-test: {len(CASES) + 2 - len(failures)} of {len(CASES) + 2} passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
