"""The Python module trn, imported from the installed files: what it reads
is what untrunker lists and extracts, what it writes is trunker's bytes,
and every failure is a trn.Error with libtrn's code.

Run with TRN_MODULE_DIR naming the folder the module must come from (the
installed site folder), TRUNKER and UNTRUNKER naming the programs and
TRN_PYTHON_DOCS the page whose example runs: by python_module_test.sh
over a scratch install, and by CI over the Debian package's files."""

import gc
import json
import os
import re
import subprocess
import sys
import tempfile
import threading
import unittest

import trn

TRUNKER = os.environ["TRUNKER"]
UNTRUNKER = os.environ["UNTRUNKER"]
DOCS = os.environ["TRN_PYTHON_DOCS"]

# The codes of trn.h.
ERROR_OPEN = 2
ERROR_DAMAGED = 4
ERROR_RANGE = 5
ERROR_NOT_PACKAGE = 12
ERROR_NOT_FOUND = 6
ERROR_LIMIT = 10


def run(*arguments, cwd=None):
    return subprocess.run(arguments, cwd=cwd, check=True, stdout=subprocess.PIPE).stdout


class Folder(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.dir = self.scratch.name

    def tearDown(self):
        self.scratch.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)


class ModuleIsTheInstalledOne(unittest.TestCase):
    def test_loaded_from_the_install_without_a_search_path(self):
        self.assertNotIn("LD_LIBRARY_PATH", os.environ)
        self.assertEqual(os.path.dirname(os.path.dirname(os.path.abspath(trn.__file__))),
                         os.path.abspath(os.environ["TRN_MODULE_DIR"]))
        self.assertRegex(trn.library_version(), r"^1\.\d+$")


class Reading(Folder):
    # Names as strangers' packages hold them: a folder path, DOS case,
    # bytes that are no UTF-8 (CP437), an empty entry, a block edge.
    ENTRIES = [
        (b"DATA\\LEVEL1.MAP", b"level one\n", b"v1", b""),
        (b"README.TXT", b"", b"", b"note"),
        (b"\x82T\xe9.TXT", b"\x00\xff" * 4092, b"caf\xc3\xa9", b"\x80"),
        (b"BIG.BIN", bytes(range(256)) * 64 + b"x", b"", b""),
    ]

    def make_package(self):
        with trn.Writer(self.path("p.trn"), "My game", b"\x81 v2") as writer:
            for name, data, text2, text3 in self.ENTRIES:
                writer.add(name, data, text2, text3)
        return self.path("p.trn")

    def test_entries_are_untrunker_list_json(self):
        package_path = self.make_package()
        listed = [json.loads(line) for line in run(UNTRUNKER, "list", "--json", package_path).splitlines()]
        with trn.Package(package_path) as package:
            self.assertEqual(package.text1, listed[0]["text1"])
            self.assertEqual(package.text2, listed[0]["text2"])
            self.assertEqual(len(package), listed[0]["entry_count"])
            entries = list(package)
        self.assertEqual(len(entries), len(listed) - 1)
        for entry, line in zip(entries, listed[1:]):
            self.assertEqual((entry.index, entry.name, entry.size, entry.text2, entry.text3),
                             (line["index"], line["name"], line["data_size"], line["text2"], line["text3"]))

    def test_read_and_find_give_what_cat_gives(self):
        package_path = self.make_package()
        with trn.Package(package_path) as package:
            for name, data, _, _ in self.ENTRIES:
                text = name.decode("utf-8", "surrogateescape")
                self.assertEqual(package.read(text), data)
                self.assertEqual(package.read(name), data)
                self.assertEqual(package.read(package.find(text)), data)
            self.assertEqual(package.read("BIG.BIN"), run(UNTRUNKER, "cat", package_path, "BIG.BIN"))
            # As DOS finds a name: either slash, any case.
            self.assertEqual(package.find("data/level1.map").name, "DATA\\LEVEL1.MAP")
            with self.assertRaises(trn.Error) as missing:
                package.find("NOT.THERE")
            self.assertEqual(missing.exception.code, ERROR_NOT_FOUND)
            self.assertIn("NOT.THERE", str(missing.exception))

    def test_failures_raise_trn_error_with_the_code_and_detail(self):
        with self.assertRaises(trn.Error) as absent:
            trn.Package(self.path("absent.trn"))
        self.assertEqual(absent.exception.code, ERROR_OPEN)
        package_path = self.make_package()
        with open(package_path, "rb") as whole:
            data = whole.read()
        with open(self.path("cut.trn"), "wb") as cut:
            cut.write(data[:60])
        with self.assertRaises(trn.Error) as damaged:
            trn.Package(self.path("cut.trn"))
        self.assertEqual(damaged.exception.code, ERROR_DAMAGED)
        self.assertRegex(damaged.exception.detail, r"^byte \d+, ")
        # A file that is no package at all is said to be none.
        for name, data in (("empty.trn", b""), ("two.trn", b"ab"), ("elf.trn", b"\x7fELF\x02\x01\x01" + bytes(40))):
            with open(self.path(name), "wb") as made:
                made.write(data)
            with self.assertRaises(trn.Error) as none:
                trn.Package(self.path(name))
            self.assertEqual(none.exception.code, ERROR_NOT_PACKAGE, name)
            self.assertTrue(str(none.exception).startswith("not a TRN package: "), str(none.exception))
        closed = trn.Package(package_path)
        closed.close()
        with self.assertRaises(ValueError):
            len(closed)


class Writing(Folder):
    def test_writer_gives_trunkers_bytes(self):
        os.makedirs(self.path("in"))
        with open(self.path("in/MAP.DAT"), "wb") as made:
            made.write(b"\x01\x02" * 5000)
        with trn.Writer(self.path("w.trn"), "text one", "text two") as writer:
            writer.add("A.TXT", b"alpha", text2="second", text3="third")
            writer.add_file("DATA\\MAP.DAT", self.path("in/MAP.DAT"))
            writer.add("EMPTY", b"")
        # untrunker's script of it, rebuilt by trunker from the extracted
        # files, is the same package byte for byte.
        run(UNTRUNKER, "extract", "w.trn", "out", cwd=self.dir)
        script = run(UNTRUNKER, "script", "w.trn", cwd=self.dir)
        with open(self.path("out/rebuild.txt"), "wb") as written:
            written.write(script)
        run(TRUNKER, "rebuild.txt", cwd=self.path("out"))
        with open(self.path("w.trn"), "rb") as ours, open(self.path("out/w.trn"), "rb") as theirs:
            self.assertEqual(ours.read(), theirs.read())

    def test_an_exception_in_the_block_leaves_nothing(self):
        with open(self.path("keep.trn"), "wb") as old:
            old.write(b"what was there")
        with self.assertRaises(RuntimeError):
            with trn.Writer(self.path("keep.trn"), "t") as writer:
                writer.add("A", b"a")
                raise RuntimeError("stop")
        with open(self.path("keep.trn"), "rb") as kept:
            self.assertEqual(kept.read(), b"what was there")
        self.assertEqual(sorted(os.listdir(self.dir)), ["keep.trn"])

    def test_what_a_package_cannot_hold_raises(self):
        with trn.Writer(self.path("x.trn")) as writer:
            with self.assertRaises(trn.Error) as zero:
                writer.add("A\0B", b"")
            self.assertEqual(zero.exception.code, 1)
            with self.assertRaises(trn.Error) as unreadable:
                writer.add_file("B", self.path("no such file"))
            self.assertEqual(unreadable.exception.code, ERROR_OPEN)
            with self.assertRaises(TypeError):
                writer.add(7, b"")
            writer.add("C", b"c")
        with trn.Package(self.path("x.trn")) as package:
            self.assertEqual([entry.name for entry in package], ["C"])


class Lifetimes(Folder):
    """What a caller's slip or a second thread must never turn into another
    file's bytes, a file written elsewhere, or memory held past its use."""

    def write(self, name, entries):
        with trn.Writer(self.path(name)) as writer:
            for entry_name, data in entries:
                writer.add(entry_name, data)
        return self.path(name)

    def test_a_path_with_a_zero_byte_is_refused_and_nothing_written(self):
        victim = self.write("victim", [("A", b"mine")])
        with open(victim, "rb") as before:
            kept = before.read()
        for path in (victim + "\0.trn", os.fsencode(victim) + b"\0x"):
            with self.assertRaises(ValueError):
                trn.Writer(path)
            with self.assertRaises(ValueError):
                trn.Package(path)
        with trn.Writer(self.path("w.trn")) as writer:
            with self.assertRaises(ValueError):
                writer.add_file("B", victim + "\0")
            writer.add("B", b"b")
        with open(victim, "rb") as after:
            self.assertEqual(after.read(), kept)

    def test_an_index_out_of_range_is_refused(self):
        with trn.Package(self.write("p.trn", [("A", b"a"), ("B", b"b")])) as package:
            self.assertEqual(package.entry(1).name, "B")
            for index in (2, 2**32, 2**32 + 1, 2**64 + 1, -1):
                with self.assertRaises(trn.Error) as refused:
                    package.entry(index)
                self.assertEqual(refused.exception.code, ERROR_RANGE, index)

    def test_each_read_frees_its_buffer_itself(self):
        with trn.Package(self.write("p.trn", [("A", b"x" * 100000)])) as package, \
                trn.Writer(self.path("w.trn")) as writer:
            gc.collect()
            gc.disable()
            try:
                for _ in range(10):
                    writer.add("A", package.read("A"))
                # Nothing was left in a cycle for the collector to find.
                self.assertEqual(gc.collect(), 0)
            finally:
                gc.enable()

    def test_reads_racing_close_never_give_another_files_bytes(self):
        size = 1 << 20
        mine = self.write("mine.trn", [("A", b"m" * size)])
        other = self.write("other.trn", [("A", b"o" * size)])
        wrong = []
        for _ in range(100):
            package = trn.Package(mine)
            reading = threading.Event()

            def reader():
                while True:
                    reading.set()
                    try:
                        data = package.read("A")
                    except ValueError:
                        return  # closed: refused, as it must be
                    if data != b"m" * size:
                        wrong.append(data[:8])
                        return

            thread = threading.Thread(target=reader)
            thread.start()
            reading.wait()
            package.close()
            # The descriptor number the closed package had goes to this one.
            reopened = trn.Package(other)
            thread.join()
            reopened.close()
        self.assertEqual(wrong, [])


class DocumentedExample(Folder):
    def test_the_example_of_the_page_runs(self):
        with open(DOCS, encoding="utf-8") as page:
            blocks = re.findall(r"```python\n(.*?)```", page.read(), re.S)
        self.assertTrue(blocks, "docs/python.md shows no example")
        for block in blocks:
            done = subprocess.run([sys.executable, "-c", block], cwd=self.dir, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE)
            self.assertEqual(done.returncode, 0, done.stderr.decode())
            expected = re.search(r"# prints:\n((?:# .*\n)+)", block)
            if expected:
                wanted = "".join(line[2:] + "\n" for line in expected.group(1).splitlines())
                self.assertEqual(done.stdout.decode(), wanted)


if __name__ == "__main__":
    unittest.main(verbosity=2)
