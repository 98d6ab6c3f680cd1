#!/usr/bin/env python3
"""Prints deb-src lines for every deb entry of the machine's own apt sources.

Reads /etc/apt/sources.list, /etc/apt/sources.list.d/*.list (one-line form) and
/etc/apt/sources.list.d/*.sources (deb822 form); files with other endings are what apt
itself ignores. Each enabled `deb` entry becomes a `deb-src` entry with the same URI, suites,
components and signing key, so that a private apt configuration can download source packages
from the archive the machine already uses.
"""
import glob
import os
import sys


def one_line_entries(path):
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            words = line.split()
            if words[0] != "deb":
                continue
            words = words[1:]
            options = ""
            if words and words[0].startswith("["):
                opts = []
                while words:
                    w = words.pop(0)
                    opts.append(w)
                    if w.endswith("]"):
                        break
                options = " ".join(opts)
            if len(words) < 2:
                continue
            yield options, words[0], [words[1]], words[2:]


def deb822_entries(path):
    with open(path, encoding="utf-8") as f:
        stanzas = f.read().split("\n\n")
    for stanza in stanzas:
        fields = {}
        key = None
        for raw in stanza.splitlines():
            if raw.startswith("#"):
                continue
            if raw[:1] in (" ", "\t") and key:
                fields[key] += " " + raw.strip()
                continue
            if ":" not in raw:
                continue
            key, value = raw.split(":", 1)
            key = key.strip().lower()
            fields[key] = value.strip()
        if "deb" not in fields.get("types", "").split():
            continue
        if fields.get("enabled", "yes").lower() == "no":
            continue
        options = ""
        if "signed-by" in fields and not fields["signed-by"].startswith("-----"):
            options = "[signed-by=%s]" % fields["signed-by"].split()[0]
        for uri in fields.get("uris", "").split():
            yield options, uri, fields.get("suites", "").split(), fields.get("components", "").split()


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "/etc/apt"
    files = []
    if os.path.exists(os.path.join(root, "sources.list")):
        files.append(os.path.join(root, "sources.list"))
    files += sorted(glob.glob(os.path.join(root, "sources.list.d", "*.list")))
    files += sorted(glob.glob(os.path.join(root, "sources.list.d", "*.sources")))
    seen = set()
    for path in files:
        reader = deb822_entries if path.endswith(".sources") else one_line_entries
        for options, uri, suites, components in reader(path):
            for suite in suites:
                line = " ".join(x for x in ["deb-src", options, uri, suite] + components if x)
                if line not in seen:
                    seen.add(line)
                    print(line)
    if not seen:
        sys.exit("apt-sources: no deb entry in %s" % root)


if __name__ == "__main__":
    main()
