#!/usr/bin/env python3
"""Checks cmake/juce_patches.py: with the framework it was made for, every patch applies
and the changed files are written; with any other framework (another version, a file
the patches don't find as they expect, a patch that says no version) nothing is written
and the script ends with one message naming the patch or the version, never a traceback.

Usage: juce_patches_test.py <modules folder> (the framework's, as CMake finds it)."""

import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent
SCRIPT = HERE / "juce_patches.py"
PATCHES = HERE / "juce_patches"
MODULES = None


def run(modules, patches, output):
    return subprocess.run([sys.executable, str(SCRIPT), str(modules), str(patches), str(output)],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


def patched_files():
    """The framework files the patches change, and the unity files that include them."""
    files = set()
    for patch in PATCHES.glob("*.patch"):
        for name in re.findall(r"^\+\+\+ b/([^\t\n]+)", patch.read_text(), re.MULTILINE):
            files.add(name)
            module = name.split("/")[0]
            files.add(f"{module}/{module}.cpp")
    return sorted(files)


class JucePatches(unittest.TestCase):
    def setUp(self):
        self.work = pathlib.Path(tempfile.mkdtemp(prefix="juce-patches-test-"))
        self.addCleanup(shutil.rmtree, self.work)

    def copy_of_framework(self):
        """The version header and the files the patches change, copied from the framework."""
        modules = self.work / "modules"
        for name in ["juce_core/system/juce_StandardHeader.h"] + patched_files():
            (modules / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(MODULES / name, modules / name)
        return modules

    def copy_of_patches(self):
        patches = self.work / "patches"
        shutil.copytree(PATCHES, patches)
        return patches

    def test_the_framework_they_were_made_for_takes_every_patch(self):
        output = self.work / "out"
        done = run(MODULES, PATCHES, output)
        self.assertEqual(done.returncode, 0, done.stdout)
        listed = (output / "patched.cmake").read_text()
        for name in patched_files():
            module = name.split("/")[0]
            if name == f"{module}/{module}.cpp":
                written = output / name
            else:
                written = output / name.replace(".cpp", ".changed.cpp")
                self.assertIn(str(written), listed)
            self.assertTrue(written.is_file(), name)
            self.assertNotEqual(written.read_text(), (MODULES / name).read_text(encoding="utf-8"), name)

    def test_any_other_framework_stops_with_a_message(self):
        def other_version(modules, patches):
            header = modules / "juce_core/system/juce_StandardHeader.h"
            header.write_text(re.sub(r"(#define\s+JUCE_BUILDNUMBER\s+)\d+", r"\g<1>99", header.read_text()))

        def no_version(modules, patches):
            header = modules / "juce_core/system/juce_StandardHeader.h"
            header.write_text(re.sub(r"#define\s+JUCE_MINOR_VERSION[^\n]*", "", header.read_text()))

        def changed_text(modules, patches):
            network = modules / "juce_core/native/juce_curl_Network.cpp"
            network.write_text(network.read_text().replace("curl_timeo = 980;", "curl_timeo = 990;"))

        def missing_file(modules, patches):
            (modules / "juce_gui_basics/desktop/juce_Desktop.cpp").unlink()

        def patch_without_version(modules, patches):
            patch = sorted(patches.glob("*.patch"))[0]
            patch.write_text(re.sub(r"^Made for JUCE[^\n]*\n", "", patch.read_text(), flags=re.MULTILINE))

        first_patch = sorted(PATCHES.glob("*.patch"))[0].name
        cases = [
            ("another version", other_version, ["is JUCE 7.0.99", "made for JUCE 7.0.5", first_patch]),
            ("a header without its version", no_version, ["JUCE_MINOR_VERSION", "version is unknown"]),
            ("a file changed where a patch changes it", changed_text, ["05-web-stream-short-waits.patch does not apply",
                                                                          "FAILED"]),
            ("a file a patch changes is missing", missing_file, ["changes juce_gui_basics/desktop/juce_Desktop.cpp"]),
            ("a patch that says no version", patch_without_version, [first_patch, "Made for JUCE X.Y.Z"]),
        ]
        for what, change, said in cases:
            with self.subTest(what):
                self.setUp()
                modules, patches = self.copy_of_framework(), self.copy_of_patches()
                change(modules, patches)
                output = self.work / "out"
                done = run(modules, patches, output)
                self.assertEqual(done.returncode, 1, done.stdout)
                self.assertNotIn("Traceback", done.stdout)
                self.assertTrue(done.stdout.startswith("juce_patches.py: "), done.stdout)
                for words in said:
                    self.assertIn(words, done.stdout)
                self.assertFalse(output.exists(), "written for a framework the patches were not made for")
                self.assertEqual([p for p in self.work.iterdir() if "staging" in p.name], [], "staging left behind")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: juce_patches_test.py <modules folder>")
    MODULES = pathlib.Path(sys.argv.pop())
    unittest.main(verbosity=2)
