"""The Python module trn, imported from the installed files: what it reads
is what untrunker lists and extracts, what it writes is trunker's bytes,
and every failure is a trn.Error with libtrn's code.

Run with TRN_MODULE_DIR naming the folder the module must come from (the
installed site folder), TRUNKER and UNTRUNKER naming the programs and
TRN_PYTHON_DOCS the page whose example runs: by python_module_test.sh
over a scratch install, and by CI over the Debian package's files."""

import gc
import io
import json
import os
import re
import shutil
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


# The block edges of the format: a length field of 8184 bytes at most.
BLOCK = 8184


def tree_of(folder):
    """Every file below folder with its bytes, and every folder, by path."""
    found = {}
    for here, folders, files in os.walk(folder):
        for name in folders:
            found[os.path.relpath(os.path.join(here, name), folder) + "/"] = None
        for name in files:
            with open(os.path.join(here, name), "rb") as data:
                found[os.path.relpath(os.path.join(here, name), folder)] = data.read()
    return found


class FileObjects(Folder):
    DATA = bytes((k * 7 + k // 251) % 256 for k in range(3 * BLOCK + 100))

    def make_package(self):
        with trn.Writer(self.path("f.trn")) as writer:
            writer.add("DATA\\BIG.BIN", self.DATA)
            writer.add("NOTES.TXT", "é line\r\nsecond\r\n".encode("utf-8"))
            writer.add("EMPTY", b"")
        return self.path("f.trn")

    def test_seek_from_every_whence_across_block_edges(self):
        with trn.Package(self.make_package()) as package, package.open("data/big.bin") as data:
            self.assertTrue(data.readable() and data.seekable())
            self.assertFalse(data.writable())
            for at in (0, 1, BLOCK - 1, BLOCK, BLOCK + 1, 2 * BLOCK - 1, 2 * BLOCK, len(self.DATA) - 1):
                for whence, offset in ((io.SEEK_SET, at), (io.SEEK_CUR, None), (io.SEEK_END, at - len(self.DATA))):
                    if whence == io.SEEK_CUR:
                        data.seek(3)
                        offset = at - 3
                    self.assertEqual(data.seek(offset, whence), at)
                    self.assertEqual(data.tell(), at)
                    self.assertEqual(data.read(3), self.DATA[at:at + 3], (at, whence))
            data.seek(len(self.DATA) + 10)
            self.assertEqual(data.read(), b"")
            with self.assertRaises(ValueError):
                data.seek(-1)
            data.seek(BLOCK - 2)
            chunk = bytearray(5)
            self.assertEqual(data.readinto(chunk), 5)
            self.assertEqual(bytes(chunk), self.DATA[BLOCK - 2:BLOCK + 3])
        with trn.Package(self.path("f.trn")) as package, package.open("EMPTY") as empty:
            self.assertEqual(empty.read(), b"")

    def test_files_go_where_a_binary_file_goes(self):
        import tarfile
        import zipfile
        inner = io.BytesIO()
        with tarfile.open(fileobj=inner, mode="w") as tar:
            member = tarfile.TarInfo("in/tar.txt")
            member.size = 4
            tar.addfile(member, io.BytesIO(b"tar!"))
        zipped = io.BytesIO()
        with zipfile.ZipFile(zipped, "w") as archive:
            archive.writestr("in/zip.txt", b"zip!" * 5000)
        with trn.Writer(self.path("a.trn")) as writer:
            writer.add("X.TAR", inner.getvalue())
            writer.add("X.ZIP", zipped.getvalue())
            writer.add("BIG", self.DATA)
            writer.add("T.TXT", "é line\r\nsecond\r\n".encode("utf-8"))
        with trn.Package(self.path("a.trn")) as package:
            with tarfile.open(fileobj=package.open("X.TAR")) as tar:
                self.assertEqual(tar.extractfile("in/tar.txt").read(), b"tar!")
            with zipfile.ZipFile(package.open("X.ZIP")) as archive:
                self.assertEqual(archive.read("in/zip.txt"), b"zip!" * 5000)
            out = io.BytesIO()
            shutil.copyfileobj(package.open("BIG"), out, 1000)
            self.assertEqual(out.getvalue(), self.DATA)
            with io.TextIOWrapper(package.open("T.TXT"), encoding="utf-8", newline="") as text:
                self.assertEqual(text.readlines(), ["é line\r\n", "second\r\n"])

    def test_threads_each_read_their_own_position(self):
        with trn.Package(self.make_package()) as package:
            wrong = []

            def reader(start):
                with package.open("DATA\\BIG.BIN") as data:
                    for at in range(start, len(self.DATA) - 50, 997):
                        data.seek(at)
                        if data.read(50) != self.DATA[at:at + 50]:
                            wrong.append(at)

            threads = [threading.Thread(target=reader, args=(k,)) for k in range(16)]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
        self.assertEqual(wrong, [])

    def test_a_closed_package_and_a_foreign_entry_raise(self):
        package = trn.Package(self.make_package())
        data = package.open("DATA\\BIG.BIN")
        self.assertEqual(data.read(10), self.DATA[:10])
        package.close()
        # Past the buffer: a read must reach the closed handle and raise.
        data.seek(2 * BLOCK)
        with self.assertRaises(ValueError):
            data.read(10)
        with self.assertRaises(ValueError):
            package.open("NOTES.TXT")
        first = trn.Package(self.path("f.trn"))
        second = trn.Package(self.path("f.trn"))
        with self.assertRaises(ValueError):
            second.open(first.entry(0))
        with self.assertRaises(ValueError):
            second.read(first.entry(0))
        first.close()
        second.close()


class Extracting(Folder):
    # Names a stranger's package may hold: climbing out, roots, drive
    # letters, one path twice with the same and with other data, an empty
    # entry and data of its name, a file where a folder goes.
    HOSTILE = [
        (b"../OUT.TXT", b"climbs out"),
        (b"DATA\\..\\..\\OUT2.TXT", b"climbs out too"),
        (b"/ROOT.TXT", b"rooted"),
        (b"C:\\DRIVE.TXT", b"drive"),
        (b"DATA\\A.TXT", b"first"),
        (b"data/a.txt", b"other case"),
        (b"DATA/A.TXT", b"second"),
        (b"DATA\\B.TXT", b"same"),
        (b"DATA/B.TXT", b"same"),
        (b"E.TXT", b""),
        (b"E.TXT", b"data after empty"),
        (b"F", b"a file"),
        (b"F/G.TXT", b"under a file"),
        (b"SUB\\DEEP\\H.BIN", bytes(range(256)) * 40),
        (b"\x82T.TXT", b"cp437 name"),
        (b"EMPTY\\Z.TXT", b""),
    ]

    def test_extractall_writes_what_untrunker_extract_writes(self):
        with trn.Writer(self.path("h.trn")) as writer:
            for name, data in self.HOSTILE:
                writer.add(name, data)
        os.mkdir(self.path("by_untrunker"))
        subprocess.run([UNTRUNKER, "extract", self.path("h.trn"), self.path("by_untrunker")],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        with trn.Package(self.path("h.trn")) as package:
            written = package.extractall(self.path("by_module"))
            self.assertEqual(tree_of(self.path("by_module")), tree_of(self.path("by_untrunker")))
            self.assertEqual(sorted(written), sorted(k for k, v in tree_of(self.path("by_module")).items()
                                                     if v is not None))
            # Nothing outside the folder, nothing replaced unless asked.
            self.assertFalse(os.path.exists(self.path("OUT.TXT")))
            with self.assertRaises(FileExistsError):
                package.extractall(self.path("by_module"))
            package.extractall(self.path("by_module"), overwrite=True)
            # extract of names: a folder gives what is below it.
            self.assertEqual(sorted(package.extract(["sub", "e.txt"], self.path("some"))),
                             ["E.TXT", "SUB/DEEP/H.BIN"])
            with self.assertRaises(trn.Error) as missing:
                package.extract("NOPE", self.path("some"))
            self.assertEqual(missing.exception.code, ERROR_NOT_FOUND)

    def test_a_link_on_the_way_is_never_followed(self):
        with trn.Writer(self.path("l.trn")) as writer:
            writer.add("DATA\\A.TXT", b"x")
        os.mkdir(self.path("to"))
        os.mkdir(self.path("elsewhere"))
        os.symlink(self.path("elsewhere"), self.path("to/DATA"))
        with trn.Package(self.path("l.trn")) as package, self.assertRaises(FileExistsError):
            package.extractall(self.path("to"))
        self.assertEqual(os.listdir(self.path("elsewhere")), [])


class FolderView(Folder):
    def test_path_walks_the_folders_as_zipfile_path_does(self):
        with trn.Writer(self.path("v.trn")) as writer:
            writer.add("DATA\\LEVEL1.MAP", b"one")
            writer.add("DATA\\SUB\\X.TXT", "é\r\n".encode("utf-8"))
            writer.add("README.TXT", b"hi")
        with trn.Package(self.path("v.trn")) as package:
            root = trn.Path(package)
            self.assertEqual(sorted(str(child) for child in root.iterdir()), ["DATA", "README.TXT"])
            data = root / "DATA"
            self.assertTrue(data.is_dir() and not data.is_file() and data.exists())
            self.assertEqual(data.name, "DATA")
            self.assertEqual((data / "LEVEL1.MAP").read_bytes(), b"one")
            self.assertEqual((data / "SUB" / "X.TXT").read_text(encoding="utf-8"), "é\n")
            with (root / "README.TXT").open("rb") as read:
                self.assertEqual(read.read(), b"hi")
            self.assertFalse((root / "NOPE").exists())
            with self.assertRaises(FileNotFoundError):
                (root / "NOPE").read_bytes()
            with self.assertRaises(IsADirectoryError):
                data.read_bytes()
            self.assertEqual(package.namelist(), ["DATA\\LEVEL1.MAP", "DATA\\SUB\\X.TXT", "README.TXT"])


class WritingFromStreams(Folder):
    def test_add_fileobj_gives_trunkers_bytes(self):
        data = bytes(range(256)) * 100 + b"end"
        with trn.Writer(self.path("s.trn")) as writer:
            writer.add_fileobj("A.BIN", io.BytesIO(data))
            source = io.BytesIO(b"skip" + data)
            source.read(4)
            writer.add_fileobj("B.BIN", source, size=len(data))
        with trn.Writer(self.path("w.trn")) as writer:
            writer.add("A.BIN", data)
            writer.add("B.BIN", data)
        with open(self.path("s.trn"), "rb") as a, open(self.path("w.trn"), "rb") as b:
            self.assertEqual(a.read(), b.read())
        writer = trn.Writer(self.path("short.trn"))
        with self.assertRaises(trn.Error):
            writer.add_fileobj("C.BIN", io.BytesIO(b"abc"), size=10)
        writer.commit()
        with trn.Package(self.path("short.trn")) as package:
            self.assertEqual(len(package), 0)
        with self.assertRaises(ValueError):
            writer.add_fileobj("D.BIN", io.BytesIO(b"x"))


class Fsspec(Folder):
    def setUp(self):
        super().setUp()
        try:
            import fsspec  # noqa: F401
        except ImportError:
            self.skipTest("fsspec is not installed")
        if os.environ.get("TRN_FROM_WHEEL") != "1":
            self.skipTest("the trn protocol is registered by the wheel's entry point")

    def test_urls_reach_entries(self):
        import fsspec
        with trn.Writer(self.path("g.trn")) as writer:
            writer.add("DATA\\LEVEL1.MAP", b"one")
            writer.add("DATA\\T.CSV", b"a,b\r\n1,2\r\n")
        url = "trn://DATA/LEVEL1.MAP::file://" + self.path("g.trn")
        with fsspec.open(url) as data:
            self.assertEqual(data.read(), b"one")
        system = fsspec.filesystem("trn", fo=self.path("g.trn"))
        self.assertEqual(system.ls("DATA"), ["DATA/LEVEL1.MAP", "DATA/T.CSV"])
        self.assertEqual(system.cat("DATA/T.CSV"), b"a,b\r\n1,2\r\n")
        # A package that fsspec reaches elsewhere (memory here) is read
        # through the file object fsspec opens.
        with open(self.path("g.trn"), "rb") as whole:
            fsspec.filesystem("memory").pipe("/g.trn", whole.read())
        with fsspec.open("trn://DATA/LEVEL1.MAP::memory://g.trn") as data:
            self.assertEqual(data.read(), b"one")
        try:
            import pandas
        except ImportError:
            return
        frame = pandas.read_csv("trn://DATA/T.CSV::file://" + self.path("g.trn"))
        self.assertEqual(list(frame.columns), ["a", "b"])


class Typed(Folder):
    def test_mypy_strict_passes_on_the_module_and_the_examples(self):
        import importlib.util
        if importlib.util.find_spec("mypy") is None:
            self.skipTest("mypy is not installed")
        self.assertTrue(os.path.exists(os.path.join(os.path.dirname(trn.__file__), "py.typed")))
        with open(DOCS, encoding="utf-8") as page:
            blocks = re.findall(r"```python\n(.*?)```", page.read(), re.S)
        for k, block in enumerate(blocks):
            with open(self.path("example%d.py" % k), "w", encoding="utf-8") as example:
                example.write(block)
        # The module's own files, checked as sources (mypy reports nothing of
        # a package it finds in a site folder).
        os.mkdir(self.path("trn"))
        here = os.path.dirname(trn.__file__)
        for name in os.listdir(here):
            if name.endswith(".py") or name == "py.typed":
                shutil.copy(os.path.join(here, name), self.path("trn"))
        checked = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-incremental",
                                  "--cache-dir", self.path("cache"), self.path("trn")]
                                 + [self.path("example%d.py" % k) for k in range(len(blocks))],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=self.dir)
        self.assertEqual(checked.returncode, 0, checked.stdout.decode())


class Slips(Folder):
    def test_slips_raise_one_clear_exception_and_write_nothing(self):
        with trn.Writer(self.path("p.trn")) as writer:
            writer.add("A.TXT", b"a")
        with trn.Package(self.path("p.trn")) as package:
            cases = [
                ("a text file object", lambda: trn.Package(io.StringIO("x")), TypeError, "binary mode"),
                ("no name", lambda: package.open(None), TypeError, "str or bytes"),
                ("a number for a name", lambda: package.find(3), TypeError, "str or bytes"),
                ("a negative size", lambda: trn.Writer(self.path("n.trn")).add_fileobj("N", io.BytesIO(b"a"), -1),
                 ValueError, "count of bytes"),
                ("a name that is no text", lambda: package.open("\ud800"), UnicodeEncodeError, "surrogates"),
                ("a mode that writes", lambda: trn.Path(package, "A.TXT").open("w"), ValueError, "reading"),
            ]
            for title, slip, kind, words in cases:
                with self.subTest(title), self.assertRaises(kind) as raised:
                    slip()
                self.assertIn(words, str(raised.exception))
        self.assertEqual(sorted(os.listdir(self.dir)), ["p.trn"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
