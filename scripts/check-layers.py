#!/usr/bin/env python3
"""Checks the layer order of the tree (docs/architecture.md, "The layers").

Every #include of the C++ files under cores/, src/, test-support/ and bench/, and every
link named in their CMakeLists.txt files, must point down the layer order below (or stay in
its own layer). Further rules: only the GUI host runtime includes ImGui, GLFW, X11 or GL and
links them; only the live capture includes or links libpcap; nothing in src/ui/ includes or
links storage, export, capture or SQLite; the
test-support folder, GoogleTest and Google Benchmark serve test code only; and no two
modules of one library (a .cpp file with its header) include each other's header, from the
source or from the header.

usage: check-layers.py [SOURCE_ROOT]     (default: the folder above this script)
Prints one line per fault ("file:line: what, from which layer to which") and exits 1 when
there is any, 0 otherwise. Folders of the table that do not exist yet are simply empty.
"""

import os
import re
import sys

# The layer order, lowest first; the layers of one rank are peers: neither may use the other.
ORDER = [
    [("base", "cores/base")],
    [("platform", "cores/platform")],
    [("test-support", "test-support")],
    [("json", "cores/json"), ("capture-reader", "cores/capture-reader")],
    [("usb-decoder", "cores/usb-decoder")],
    [("carried-fonts", "cores/carried-fonts")],
    [("pelmor", "cores/pelmor")],
    [("runtime", "GUI host runtime (cores/quarn-core/src/runtime)")],
    [("foundations", "kit foundations (cores/quarn-core/src/{theme,fonts,i18n,animation})")],
    [("icons", "kit icons (cores/quarn-core/src/icons)")],
    [("components", "kit components (cores/quarn-core/src/{components,menu})")],
    [("gallery", "kit gallery (cores/quarn-core/gallery)")],
    [("domain", "src/domain")],
    [("storage", "src/backend/storage")],
    [("export", "src/backend/export")],
    [("capture", "src/backend/capture")],
    [("app-core", "src/app/core")],
    [("ui-inspector", "src/ui/inspector")],
    [("ui-trace", "src/ui/trace"), ("ui-descriptors", "src/ui/descriptors")],
    [("ui-shell", "src/ui/shell")],
    [("program", "src/app (the program)")],
    [("bench", "bench")],
]
TITLE = {name: title for peers in ORDER for name, title in peers}
RANK = {name: rank for rank, peers in enumerate(ORDER) for name, _ in peers}

CORES = {"base": "base", "platform": "platform", "json": "json",
         "capture-reader": "capture-reader", "usb-decoder": "usb-decoder",
         "carried-fonts": "carried-fonts", "pelmor": "pelmor"}
BACKEND = {"storage": "storage", "export": "export", "capture": "capture"}
UI = {"inspector": "ui-inspector", "trace": "ui-trace", "descriptors": "ui-descriptors", "shell": "ui-shell"}
UI_LAYERS = set(UI.values())
UI_FORBIDDEN = {"storage", "export", "capture"}
KIT_AREAS = {"runtime": "runtime", "theme": "foundations", "fonts": "foundations",
             "i18n": "foundations", "animation": "foundations", "icons": "icons",
             "components": "components", "menu": "components"}
KIT_TESTS = {"runtime": "runtime", "foundations": "foundations", "icons": "icons",
             "components": "components", "menu": "components"}

SOURCE_SUFFIXES = (".cpp", ".hpp", ".h", ".cc", ".inl", ".cpp.in", ".hpp.in")
SCANNED = ("cores", "src", "test-support", "bench")
SKIPPED_DIRS = {"build", ".git", "seeds", "__pycache__"}
TEST_DIRS = {"tests", "fuzz", "testing", "test-harness", "xvfb"}


class Unplaced(Exception):
    pass


def layer_of(path):
    """The layer of a path relative to the root, or None for paths outside the table."""
    parts = path.split("/")
    head = parts[0]
    if head == "test-support":
        return "test-support"
    if head == "bench":
        return "bench"
    if head == "cores" and len(parts) > 2:
        if parts[1] == "quarn-core":
            return kit_layer(path, parts[2:])
        if parts[1] in CORES:
            return CORES[parts[1]]
        raise Unplaced(path)
    if head == "src" and len(parts) > 2:
        area = parts[1]
        if area == "domain":
            return "domain"
        if area == "app":
            return "app-core" if parts[2] == "core" and len(parts) > 3 else "program"
        if area == "backend" and len(parts) > 3 and parts[2] in BACKEND:
            return BACKEND[parts[2]]
        if area == "ui" and len(parts) > 3 and parts[2] in UI:
            return UI[parts[2]]
        if area in ("ui", "backend") and len(parts) == 3:
            return None  # the folder's own CMakeLists.txt
        raise Unplaced(path)
    return None


def kit_layer(path, rest):
    if rest[0] in ("gallery", "xvfb"):
        return "gallery"  # the window tests drive the whole kit in a real window
    if rest[0] == "src":
        if len(rest) > 2 and rest[1] in KIT_AREAS:
            return KIT_AREAS[rest[1]]
        raise Unplaced(path)
    if rest[0] == "include" and len(rest) > 3 and rest[1] == "quarn":
        if rest[2] in KIT_AREAS:
            return KIT_AREAS[rest[2]]
        raise Unplaced(path)
    if rest[0] == "tests" and len(rest) > 2:
        if rest[1] in KIT_TESTS:
            return KIT_TESTS[rest[1]]
        raise Unplaced(path)
    return "runtime"  # include/quarn/*.hpp, test-harness, tests/*.cpp, CMakeLists.txt


# Test code: the test folders, a *_test.cpp file, the benchmarks, and the kit gallery,
# which exists to draw the kit for its screenshot checks.
def is_test_path(path):
    parts = path.split("/")
    return (parts[0] in ("test-support", "bench") or any(p in TEST_DIRS for p in parts[:-1])
            or parts[-1].endswith(("_test.cpp", "_tests.cpp"))
            or path.startswith("cores/quarn-core/gallery/"))


def is_test_target(name):
    return "test" in name or name.startswith(("fuzz_", "bench_"))


# ---- the tree ---------------------------------------------------------------------------

def walk(root, top):
    base = os.path.join(root, top)
    for folder, dirs, files in os.walk(base):
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED_DIRS and not d.startswith("build"))
        for f in sorted(files):
            yield os.path.relpath(os.path.join(folder, f), root).replace(os.sep, "/")


class Tree:
    def __init__(self, root):
        self.root = root
        self.files = []
        self.cmake = []
        for top in SCANNED:
            for path in walk(root, top):
                if path.endswith(SOURCE_SUFFIXES):
                    self.files.append(path)
                elif path.endswith("/CMakeLists.txt"):
                    self.cmake.append(path)
        self.all = set(self.files)
        # Public headers by the name they are included with.
        self.public = {}
        for path in self.files:
            parts = path.split("/")
            for i, p in enumerate(parts[:-1]):
                if p == "include":
                    self.public.setdefault("/".join(parts[i + 1:]), []).append(path)

    def library_root(self, path):
        folder = os.path.dirname(path)
        while folder and not os.path.exists(os.path.join(self.root, folder, "CMakeLists.txt")):
            folder = os.path.dirname(folder)
        return folder

    def resolve(self, including, name, quoted):
        """The file an include names, or None for a header from outside the tree."""
        if quoted:
            near = os.path.normpath(os.path.join(os.path.dirname(including), name))
            if near in self.all:
                return near
            lib = self.library_root(including)
            for private in ("src", "tests"):
                candidate = "/".join(p for p in (lib, private, name) if p)
                if candidate in self.all:
                    return candidate
        found = self.public.get(name, [])
        if len(found) == 1:
            return found[0]
        if len(found) > 1:
            lib = self.library_root(including)
            own = [f for f in found if self.library_root(f) == lib]
            return own[0] if own else found
        return None


INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def includes(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                yield number, m.group(2), m.group(1) == '"'


# Headers from outside the tree that belong to a layer.
def external_rule(name):
    """(kind, layer) of an outside header: kind is 'host', 'layer', 'test', 'bench' or None."""
    if re.match(r"(imgui[^/]*\.h|backends/imgui|GLFW/|X11/|GL/)", name):
        return "host", "runtime"
    if name == "sqlite3.h":
        return "layer", "storage"
    if name == "zlib.h":
        return "layer", "pelmor"
    if name == "pcap.h" or name.startswith("pcap/"):
        return "layer", "capture"
    if name.startswith(("gtest/", "gmock/")):
        return "test", None
    if name.startswith("benchmark/"):
        return "bench", None
    return None, None


def external_target_rule(name):
    if name.startswith("PkgConfig::QUARN_") or name.startswith("OpenGL::"):
        return "host", "runtime"
    if name.startswith("SQLite::"):
        return "layer", "storage"
    if name.startswith("ZLIB::"):
        return "layer", "pelmor"
    if name == "PkgConfig::PCAP":
        return "layer", "capture"
    if name.startswith(("GTest::", "GMock::")):
        return "test", None
    if name.startswith("benchmark::"):
        return "bench", None
    return None, None


# ---- the rules --------------------------------------------------------------------------

def order_fault(source, target, test_code):
    """Why `source` may not use `target`, or None."""
    if target == source or target is None:
        return None
    if target == "test-support":
        return None if test_code else "test-support serves tests only"
    if source in UI_LAYERS and target in UI_FORBIDDEN:
        return "views never use storage, export or capture"
    if RANK[target] > RANK[source]:
        return "points up"
    if RANK[target] == RANK[source]:
        return "points sideways between peers"
    return None


def external_fault(kind, layer, source, source_is_runtime_code, test_code, bench_code):
    if kind == "host":
        return None if source_is_runtime_code else "only the GUI host runtime uses it"
    if kind == "layer":
        return order_fault(source, layer, test_code)
    if kind == "test":
        return None if test_code else "tests only"
    if kind == "bench":
        return None if bench_code else "benchmarks only"
    return None


def check_includes(tree, faults):
    edges = {}  # module graph inside each library: (lib, stem) -> {(lib, stem): (path, line)}
    for path in tree.files:
        try:
            source = layer_of(path)
        except Unplaced:
            faults.append(f"{path}:1: the folder is not in the layer table of "
                          "scripts/check-layers.py and docs/architecture.md")
            continue
        test_code = is_test_path(path)
        # Window tests under Xvfb act as an X client beside the window (a window manager's
        # requests, property and pointer queries), so they may use the host's headers too.
        runtime_code = path.startswith("cores/quarn-core/src/runtime/") or (
            test_code and "xvfb" in path.split("/")[:-1])
        for line, name, quoted in includes(tree.root, path):
            target_path = tree.resolve(path, name, quoted)
            if isinstance(target_path, list):
                faults.append(f"{path}:{line}: include \"{name}\" is ambiguous: "
                              + ", ".join(target_path))
                continue
            if target_path is None:
                kind, layer = external_rule(name)
                why = external_fault(kind, layer, source, runtime_code, test_code,
                                     path.startswith("bench/"))
                if why:
                    where = TITLE[layer] if layer else "outside"
                    faults.append(f"{path}:{line}: include <{name}> ({where}) from "
                                  f"{TITLE[source]}: {why}")
                continue
            try:
                target = layer_of(target_path)
            except Unplaced:
                continue  # reported for the file itself
            why = order_fault(source, target, test_code)
            if why:
                faults.append(f"{path}:{line}: include \"{name}\" {why}: from {TITLE[source]} "
                              f"to {TITLE[target]} ({target_path})")
            note_module_edge(tree, edges, path, target_path, line)
    check_module_cycles(tree, edges, faults)


# ---- modules of one library -------------------------------------------------------------

def module_of(tree, path):
    stem = os.path.basename(path).split(".")[0]
    return tree.library_root(path), stem


def note_module_edge(tree, edges, path, target_path, line):
    # A source or a header that includes the header of another module uses it; two modules
    # that use each other, through their sources or their headers, make one module of two.
    if is_test_path(path) or is_test_path(target_path):
        return
    a, b = module_of(tree, path), module_of(tree, target_path)
    if a == b or a[0] != b[0]:
        return
    edges.setdefault(a, {}).setdefault(b, (path, line))


def check_module_cycles(tree, edges, faults):
    # Only modules with a .cpp of their own count: a header-only detail header shared by
    # several sources is no module.
    with_source = {module_of(tree, p) for p in tree.files
                   if p.endswith(".cpp") and not is_test_path(p)}
    graph = {a: {b: where for b, where in bs.items() if b in with_source}
             for a, bs in edges.items() if a in with_source}
    index, low, stack, on_stack, counter = {}, {}, [], set(), [0]

    def strongconnect(v):  # Tarjan's strongly connected components
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in graph.get(v, {}):
            if w not in index:
                strongconnect(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                members = set(component)
                links = sorted(f"{where[0]}:{where[1]}" for a in component
                               for b, where in graph.get(a, {}).items() if b in members)
                names = ", ".join(sorted(m[1] for m in component))
                faults.append(f"{links[0]}: the modules {names} of {component[0][0]} include "
                              "each other, their sources or headers using each other ("
                              + "; ".join(links) + ")")

    sys.setrecursionlimit(10000)
    for v in sorted(graph):
        if v not in index:
            strongconnect(v)


# ---- CMake ------------------------------------------------------------------------------

COMMAND = re.compile(r"([A-Za-z_][A-Za-z0-9_]*)\s*\(")
KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE", "LINK_PUBLIC", "LINK_PRIVATE",
            "LINK_INTERFACE_LIBRARIES", "STATIC", "SHARED", "OBJECT", "MODULE",
            "EXCLUDE_FROM_ALL", "IMPORTED", "GLOBAL", "ALIAS", "WIN32", "MACOSX_BUNDLE",
            "debug", "optimized", "general"}


def cmake_commands(text):
    """(name, arguments, line) of every command, comments dropped."""
    clean = []
    for line in text.split("\n"):
        out, quoted = [], False
        for ch in line:
            if ch == '"':
                quoted = not quoted
            if ch == "#" and not quoted:
                break
            out.append(ch)
        clean.append("".join(out))
    text = "\n".join(clean)
    pos = 0
    while True:
        m = COMMAND.search(text, pos)
        if not m:
            return
        depth, i = 1, m.end()
        while i < len(text) and depth:
            depth += {"(": 1, ")": -1}.get(text[i], 0)
            i += 1
        body = text[m.end():i - 1]
        yield m.group(1), re.findall(r'"[^"]*"|[^\s"]+', body), text.count("\n", 0, m.start()) + 1
        pos = i


def split_keyword_args(args, keywords):
    groups, current = {}, None
    for a in args:
        if a in keywords:
            current = a
            groups.setdefault(a, [])
        elif current:
            groups[current].append(a)
    return groups


def check_links(tree, faults):
    targets = {}     # name -> layer (None: an aggregate placed by what it links)
    test_targets = set()
    xvfb_targets = set()  # window tests under Xvfb, which may use the host's libraries
    links = []       # (cmake path, line, from target, to name)
    for cm in tree.cmake:
        folder = os.path.dirname(cm)
        try:
            folder_layer = layer_of(folder + "/CMakeLists.txt")
        except Unplaced:
            faults.append(f"{cm}:1: the folder is not in the layer table of "
                          "scripts/check-layers.py and docs/architecture.md")
            continue
        with open(os.path.join(tree.root, cm), encoding="utf-8") as f:
            text = f.read()
        for name, args, line in cmake_commands(text):
            if not args or args[0].startswith("$"):
                continue  # function bodies work on variables
            if name in ("korvane_library", "korvane_tests"):
                targets[args[0]] = folder_layer
                if name == "korvane_tests":
                    test_targets.add(args[0])
                groups = split_keyword_args(args[1:], {"DEPS", "PRIVATE_DEPS"})
                for dep in groups.get("DEPS", []) + groups.get("PRIVATE_DEPS", []):
                    links.append((cm, line, args[0], dep))
            elif name == "korvane_fuzzers":
                fuzz = f"fuzz targets of {folder}"
                targets[fuzz] = folder_layer
                test_targets.add(fuzz)
                for dep in split_keyword_args(args, {"DEPS"}).get("DEPS", []):
                    links.append((cm, line, fuzz, dep))
            elif name == "korvane_benchmark":
                bench = "bench_" + args[0]
                targets[bench] = "bench"
                test_targets.add(bench)
                for dep in split_keyword_args(args[1:], {"SOURCES", "DEPS"}).get("DEPS", []):
                    links.append((cm, line, bench, dep))
            elif name == "quarn_layer":
                groups = split_keyword_args(args[1:], {"AREAS", "DEPS", "TEST_DIRS"})
                areas = groups.get("AREAS", [])
                layer = KIT_AREAS.get(areas[0]) if areas else folder_layer
                targets[args[0]] = layer
                targets[args[0] + "_tests"] = layer
                test_targets.add(args[0] + "_tests")
                for dep in groups.get("DEPS", []):
                    links.append((cm, line, args[0], dep))
            elif name in ("add_library", "add_executable"):
                sources = [a for a in args[1:] if a not in KEYWORDS and not a.startswith("$")]
                if name == "add_library" and "INTERFACE" in args[1:2] and not sources:
                    targets[args[0]] = None
                    continue
                layer = folder_layer
                if sources and "xvfb" in os.path.normpath(os.path.join(folder, sources[0])).split("/")[:-1]:
                    xvfb_targets.add(args[0])
                if sources:
                    try:
                        layer = layer_of(os.path.normpath(os.path.join(folder, sources[0])))
                    except Unplaced:
                        pass
                targets[args[0]] = layer
            elif name == "target_link_libraries":
                for dep in args[1:]:
                    if dep not in KEYWORDS:
                        links.append((cm, line, args[0], dep))

    # An aggregate (an interface library without sources) sits at the highest layer it
    # links, so it never points up itself; aggregates of aggregates settle in a few rounds.
    aggregates = [t for t, layer in targets.items() if layer is None]
    for _ in range(len(aggregates)):
        for aggregate in aggregates:
            placed = [targets[dep] for _, _, source, dep in links
                      if source == aggregate and targets.get(dep)]
            if placed:
                targets[aggregate] = max(placed, key=lambda layer: RANK[layer])

    for cm, line, source, dep in links:
        if dep.startswith(("$", '"')) or dep == "korvane_warnings":
            continue
        layer = targets.get(source)
        if layer is None:
            continue
        test_code = source in test_targets or is_test_target(source) or layer == "gallery"
        if "::" in dep:
            kind, target_layer = external_target_rule(dep)
            host_allowed = layer == "runtime" or (test_code and source in xvfb_targets)
            why = external_fault(kind, target_layer, layer, host_allowed, test_code,
                                 layer == "bench")
            if why:
                where = TITLE[target_layer] if target_layer else "outside"
                faults.append(f"{cm}:{line}: {source} links {dep} ({where}) from "
                              f"{TITLE[layer]}: {why}")
            continue
        if dep not in targets:
            continue  # a system library
        target = targets[dep]
        if target is None:
            continue
        if is_test_target(dep) and not test_code:
            faults.append(f"{cm}:{line}: {source} links {dep} from {TITLE[layer]}: tests only")
            continue
        why = order_fault(layer, target, test_code)
        if why:
            faults.append(f"{cm}:{line}: {source} links {dep} {why}: from {TITLE[layer]} "
                          f"to {TITLE[target]}")


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    if not os.path.isdir(os.path.join(root, "cores")):
        print(f"check-layers: {root} is not the source tree (it has no cores/ folder)",
              file=sys.stderr)
        return 2
    tree = Tree(root)
    faults = []
    check_includes(tree, faults)
    check_links(tree, faults)
    for fault in faults:
        print(fault)
    if faults:
        print(f"check-layers: {len(faults)} fault(s); the layer order is in docs/architecture.md, "
              "\"The layers\"", file=sys.stderr)
        return 1
    print(f"check-layers: {len(tree.files)} files and {len(tree.cmake)} CMake files point "
          "down the layer order")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
