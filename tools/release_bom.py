#!/usr/bin/env python3
"""Writes a release's bill of materials (CycloneDX 1.5, JSON): the setup and the host it carries,
the static runtime linked into both, the toolchain that built and signed them with its Debian
package versions, and the npm client with every package its lock file names.

Usage: release_bom.py --version V --commit SHA --time ISO --setup EXE --host EXE
                      --client-dir DIR --client-tarball TGZ --output FILE
"""

import argparse
import hashlib
import json
import os
import subprocess
import uuid

# Debian packages whose files went into the programs or made them; what each gave.
TOOLCHAIN = [
    ("g++-mingw-w64-x86-64-posix", "the C++ compiler (posix threads)"),
    ("gcc-mingw-w64-x86-64-posix", "the C compiler and libgcc"),
    ("binutils-mingw-w64-x86-64", "the linker, windres and dlltool"),
    ("mingw-w64-x86-64-dev", "the Windows headers, import libraries, C runtime start-up"),
    ("cmake", "the build system"),
    ("ninja-build", "the build runner"),
    ("osslsigncode", "Authenticode signing and timestamps"),
    ("libengine-pkcs11-openssl", "the PKCS#11 engine through which the token signs"),
    ("openssl", "the cryptography under osslsigncode"),
    ("nodejs", "Node and npm, which build and pack the client"),
]

# Linked statically (-static): the programs carry these and need only Windows' own DLLs.
STATIC_RUNTIME = [
    ("libstdc++", "g++-mingw-w64-x86-64-posix", "the C++ standard library"),
    ("libgcc", "gcc-mingw-w64-x86-64-posix", "the compiler's support library"),
    ("winpthreads", "mingw-w64-x86-64-dev", "POSIX threads on Windows threads (std::thread)"),
    ("mingw-w64-crt", "mingw-w64-x86-64-dev", "start-up code and the C runtime's static part"),
]


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as file:
        for block in iter(lambda: file.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def debian_version(package):
    result = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package],
                            capture_output=True, text=True)
    return result.stdout.strip() if result.returncode == 0 else None


def file_component(kind, name, version, path, description):
    return {"type": kind, "bom-ref": name, "name": name, "version": version,
            "description": description,
            "hashes": [{"alg": "SHA-256", "content": sha256(path)}]}


def debian_component(name, package, description):
    version = debian_version(package)
    component = {"type": "library" if package.endswith("-dev") else "application",
                 "bom-ref": f"deb:{name}", "name": name, "description": description,
                 "version": version or "unknown"}
    if version:
        component["purl"] = f"pkg:deb/debian/{package}@{version}?arch=amd64"
    return component


def compiler_banner():
    result = subprocess.run(["x86_64-w64-mingw32-g++-posix", "--version"], capture_output=True,
                            text=True)
    return result.stdout.splitlines()[0] if result.returncode == 0 else "unknown"


def npm_purl(name, version):
    if name.startswith("@"):
        scope, bare = name[1:].split("/", 1)
        return f"pkg:npm/%40{scope}/{bare}@{version}"
    return f"pkg:npm/{name}@{version}"


def client_components(client_dir, tarball):
    with open(os.path.join(client_dir, "package.json")) as file:
        package = json.load(file)
    lock_path = os.path.join(client_dir, "package-lock.json")
    with open(lock_path) as file:
        lock = json.load(file)
    dependencies = []
    for path, entry in sorted(lock.get("packages", {}).items()):
        if not path:
            continue
        name = entry.get("name") or path.split("node_modules/")[-1]
        dependency = {"type": "library", "bom-ref": f"npm:{name}@{entry['version']}",
                      "name": name, "version": entry["version"],
                      "purl": npm_purl(name, entry["version"]),
                      # Build tools only: nothing of them is in the packed client.
                      "scope": "excluded" if entry.get("dev") else "required"}
        if "integrity" in entry:
            algorithm, _, value = entry["integrity"].partition("-")
            dependency["hashes"] = [{"alg": algorithm.upper().replace("SHA", "SHA-"),
                                     "content": value}]
        if "license" in entry:
            dependency["licenses"] = [{"license": {"id": entry["license"]}}]
        dependencies.append(dependency)
    client = file_component("library", package["name"], package["version"], tarball,
                            package.get("description", ""))
    client["purl"] = npm_purl(package["name"], package["version"])
    client["components"] = dependencies
    client["properties"] = [
        {"name": "pellarin:package-lock.json:sha256", "value": sha256(lock_path)},
        {"name": "pellarin:runtime-dependencies",
         "value": str(len(package.get("dependencies", {})))}]
    return client


def main():
    parser = argparse.ArgumentParser()
    for option in ("version", "commit", "time", "setup", "host", "client-dir",
                   "client-tarball", "output"):
        parser.add_argument(f"--{option}", required=True)
    arguments = parser.parse_args()

    runtime = [debian_component(name, package, description)
               for name, package, description in STATIC_RUNTIME]
    setup = file_component("application", "Pellarin-Bridge-Setup", arguments.version,
                           arguments.setup, "the per-user setup program, signed")
    host = file_component("application", "pellarin-native-host", arguments.version,
                          arguments.host, "the native messaging host, signed, carried by the setup")
    setup["components"] = [host]
    for program in (setup, host):
        program["properties"] = [{"name": "pellarin:statically-linked",
                                  "value": ", ".join(item["name"] for item in runtime)}]
    toolchain = [debian_component(package, package, description)
                 for package, description in TOOLCHAIN]
    bom = {
        "bomFormat": "CycloneDX",
        "specVersion": "1.5",
        # The same release always gets the same serial number.
        "serialNumber": "urn:uuid:" + str(uuid.uuid5(uuid.NAMESPACE_URL,
                                                      "pellarin-bridge/" + arguments.commit)),
        "version": 1,
        "metadata": {
            "timestamp": arguments.time,
            "component": {"type": "application", "bom-ref": "pellarin-bridge",
                          "name": "Pellarin Bridge", "version": arguments.version,
                          "properties": [{"name": "pellarin:commit", "value": arguments.commit}]},
            "tools": {"components": toolchain},
            "properties": [{"name": "pellarin:compiler", "value": compiler_banner()}],
        },
        "components": [setup, *runtime, client_components(arguments.client_dir,
                                                           arguments.client_tarball)],
        "dependencies": [
            {"ref": "pellarin-bridge",
             "dependsOn": ["Pellarin-Bridge-Setup"]},
            {"ref": "Pellarin-Bridge-Setup",
             "dependsOn": ["pellarin-native-host", *(item["bom-ref"] for item in runtime)]},
            {"ref": "pellarin-native-host",
             "dependsOn": [item["bom-ref"] for item in runtime]},
        ],
    }
    with open(arguments.output, "w") as file:
        json.dump(bom, file, indent=2)
        file.write("\n")


if __name__ == "__main__":
    main()
