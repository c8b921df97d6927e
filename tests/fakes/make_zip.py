#!/usr/bin/env python3
"""Writes a ZIP archive for tests and prints its SHA-256.

Usage: make_zip.py ARCHIVE SPEC, where SPEC is a JSON file:
  {"members": [{"name": "...", "data": "...", "mode": 493, "kind": "file"}],
   "size": 1024, "min_size": 2048}
kind is "file" (default), "dir", "symlink" (data is the link's target) or "fifo".
Without "mode" a member carries no Unix mode at all (made on DOS). "size" pads the
archive with a comment to exactly that many bytes, "min_size" to at least that many.
"""
import hashlib
import json
import stat
import sys
import zipfile

KIND_BITS = {"file": stat.S_IFREG, "dir": stat.S_IFDIR, "symlink": stat.S_IFLNK,
             "fifo": stat.S_IFIFO}


def member_info(member):
    info = zipfile.ZipInfo(member["name"], date_time=(2024, 1, 1, 0, 0, 0))
    kind = member.get("kind", "file")
    if "mode" in member:
        info.create_system = 3
        info.external_attr = (KIND_BITS[kind] | member["mode"]) << 16
    else:
        info.create_system = 0
        # The archive bit alone: zipfile would give a bare zero the mode 0600.
        info.external_attr = 0x10 if kind == "dir" else 0x20
    return info


def main():
    archive, spec_path = sys.argv[1], sys.argv[2]
    with open(spec_path) as f:
        spec = json.load(f)
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as zf:
        for member in spec["members"]:
            zf.writestr(member_info(member), member.get("data", "").encode())
    with open(archive, "rb") as f:
        plain = len(f.read())
    wanted = spec.get("size", max(plain, spec.get("min_size", 0)))
    if wanted != plain:
        with zipfile.ZipFile(archive, "a") as zf:
            zf.comment = b"x" * (wanted - plain)
    with open(archive, "rb") as f:
        print(hashlib.sha256(f.read()).hexdigest())


if __name__ == "__main__":
    main()
