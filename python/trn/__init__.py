"""TRN packages from Python: read them with Package, write them with Writer.

Both stand on libtrn, reached through ctypes: the copy in this package's
own folder where a wheel put it there, else the one installed with the
module. Names and texts are str, made from the package's bytes as
``untrunker list --json`` shows them: UTF-8 where the bytes are UTF-8, and
each other byte as the lone surrogate U+DC80..U+DCFF (Python's
"surrogateescape"), so that every name goes back to its bytes. bytes are
taken too, wherever a name or text is given.

An entry's data comes whole (Package.read) or as a seekable read-only file
object (Package.open), which reads in constant memory and goes wherever a
binary file goes (tarfile, zipfile, shutil.copyfileobj, io.TextIOWrapper).
trn.Path walks the folders the entries make, as zipfile.Path does, and
Package.extractall writes the files untrunker extract writes. With fsspec
installed, "trn://NAME::URL" reaches an entry of a package anywhere fsspec
reaches.
"""

from __future__ import annotations

import contextlib
import ctypes
import importlib
import io
import os
import threading
from typing import IO, Any, Iterable, Iterator, List, Optional, Tuple, Union, cast

__all__ = ["Error", "Entry", "Package", "Path", "Writer", "library_version"]

__version__ = "1.3.0"

StrOrBytes = Union[str, bytes]
PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

# The library's file name, and where a CMake install put it from this
# folder (_installed.py, written by the install; a wheel has none, and
# carries the library beside this file instead).
_LIBRARY_NAME = "libtrn.so.1"


def _library_candidates() -> Iterator[str]:
    here = os.path.dirname(os.path.abspath(__file__))
    yield os.path.join(here, _LIBRARY_NAME)
    try:
        installed = importlib.import_module("._installed", __name__)
        yield os.path.normpath(os.path.join(here, str(installed.LIBRARY_FROM_HERE)))
    except ImportError:
        pass
    yield _LIBRARY_NAME
    # Last, as it runs programs to look (ldconfig, a compiler).
    import ctypes.util

    found = ctypes.util.find_library("trn")
    if found:
        yield found


def _load_library() -> ctypes.CDLL:
    tried = []
    for candidate in _library_candidates():
        # A copy beside this file that is not there is no failure to report.
        if os.sep in candidate and not os.path.exists(candidate):
            continue
        try:
            return ctypes.CDLL(candidate)
        except OSError as failure:
            tried.append(str(failure))
    raise ImportError("libtrn cannot be loaded: " + ("; ".join(tried) or "it is in none of the places looked in"))


_lib = _load_library()


class _Entry(ctypes.Structure):
    _fields_ = [("name", ctypes.c_void_p), ("name_size", ctypes.c_size_t),
                ("text2", ctypes.c_void_p), ("text2_size", ctypes.c_size_t),
                ("text3", ctypes.c_void_p), ("text3_size", ctypes.c_size_t),
                ("data_size", ctypes.c_uint64)]


class _Header(ctypes.Structure):
    _fields_ = [("declared_count", ctypes.c_uint32),
                ("text1", ctypes.c_void_p), ("text1_size", ctypes.c_size_t),
                ("text2", ctypes.c_void_p), ("text2_size", ctypes.c_size_t)]


_DETAIL_TEXT_SIZE = 256


class _Detail(ctypes.Structure):
    _fields_ = [("struct_size", ctypes.c_size_t), ("code", ctypes.c_int), ("offset", ctypes.c_uint64),
                ("entry", ctypes.c_int64), ("text", ctypes.c_char * _DETAIL_TEXT_SIZE)]


class _Node(ctypes.Structure):
    _fields_ = [("struct_size", ctypes.c_size_t), ("id", ctypes.c_uint32), ("is_folder", ctypes.c_int),
                ("name", ctypes.c_void_p), ("name_size", ctypes.c_size_t), ("entry", ctypes.c_uint32),
                ("size", ctypes.c_uint64), ("child_count", ctypes.c_uint32)]


_READ_AT = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_uint64, ctypes.c_void_p, ctypes.c_size_t,
                            ctypes.POINTER(ctypes.c_size_t))
_SIZE_OF = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(ctypes.c_uint64))


class _Io(ctypes.Structure):
    _fields_ = [("read_at", _READ_AT), ("size_of", _SIZE_OF), ("user", ctypes.c_void_p)]


def _declare(name: str, result: Any, *arguments: Any) -> Any:
    function = getattr(_lib, name)
    function.restype = result
    function.argtypes = list(arguments)
    return function


_p = ctypes.c_void_p
_size = ctypes.c_size_t
_u32 = ctypes.c_uint32
_u64 = ctypes.c_uint64
_version = _declare("trn_version", ctypes.c_char_p)
_error_text = _declare("trn_error_text", ctypes.c_char_p, ctypes.c_int)
_open_detailed = _declare("trn_open_detailed", ctypes.c_int, ctypes.c_char_p, ctypes.POINTER(_p),
                          ctypes.POINTER(_Detail))
_open_io_detailed = _declare("trn_open_io_detailed", ctypes.c_int, ctypes.POINTER(_Io), ctypes.POINTER(_p),
                             ctypes.POINTER(_Detail))
_close = _declare("trn_close", None, _p)
_entry_count = _declare("trn_entry_count", _u32, _p)
_header_of = _declare("trn_header_of", ctypes.c_int, _p, ctypes.POINTER(_Header))
_entry_at = _declare("trn_entry_at", ctypes.c_int, _p, _u32, ctypes.POINTER(_Entry))
_find = _declare("trn_find", ctypes.c_int, _p, ctypes.c_char_p, ctypes.POINTER(_u32))
_read_detailed = _declare("trn_read_detailed", ctypes.c_int, _p, _u32, _u64, _p, _size, ctypes.POINTER(_size),
                          ctypes.POINTER(_Detail))
_node_at = _declare("trn_node_at", ctypes.c_int, _p, _u32, ctypes.POINTER(_Node))
_node_child = _declare("trn_node_child", ctypes.c_int, _p, _u32, _u32, ctypes.POINTER(_Node))
_node_find = _declare("trn_node_find", ctypes.c_int, _p, ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(_u32))
_writer_create = _declare("trn_writer_create", ctypes.c_int, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p,
                          ctypes.POINTER(_p))
_writer_add = _declare("trn_writer_add", ctypes.c_int, _p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p,
                       _p, _u64)
_writer_add_file = _declare("trn_writer_add_file", ctypes.c_int, _p, ctypes.c_char_p, ctypes.c_char_p,
                            ctypes.c_char_p, ctypes.c_char_p)
_writer_commit = _declare("trn_writer_commit", ctypes.c_int, _p)
_writer_abort = _declare("trn_writer_abort", None, _p)

OK = 0
ERROR_ARGUMENT = 1
ERROR_OPEN = 2
ERROR_READ = 3
ERROR_DAMAGED = 4
ERROR_RANGE = 5
ERROR_NOT_FOUND = 6
ERROR_NOT_PACKAGE = 12

# Pieces in which data is copied: a megabyte, whatever the entry's size.
_CHUNK = 1 << 20


class Error(Exception):
    """A failure of libtrn: code is the TRN_ERROR value, detail what went
    wrong where (for a damaged package, the byte and entry)."""

    def __init__(self, code: int, detail: str = "") -> None:
        self.code = code
        self.detail = detail
        text = cast(bytes, _error_text(code)).decode("ascii", "replace")
        super().__init__(text + (": " + detail if detail else ""))


def library_version() -> str:
    """The version of the libtrn loaded, as "1.3"."""
    return cast(bytes, _version()).decode("ascii")


def _text(pointer: Optional[int], size: int) -> str:
    if size == 0 or not pointer:
        return ""
    return ctypes.string_at(pointer, size).decode("utf-8", "surrogateescape")


def _bytes(value: Optional[StrOrBytes], what: str) -> bytes:
    if value is None:
        return b""
    if isinstance(value, bytes):
        return value
    if isinstance(value, str):
        return value.encode("utf-8", "surrogateescape")
    raise TypeError(what + " must be str or bytes, not " + type(value).__name__)


def _c_text(value: Optional[StrOrBytes], what: str) -> bytes:
    """A name or text for the C side, which takes zero-ended strings."""
    data = _bytes(value, what)
    if b"\0" in data:
        raise Error(ERROR_ARGUMENT, what + " holds a zero byte, which a package name or text cannot")
    return data


def _path(path: PathLike) -> bytes:
    """A path for the C side: a zero byte would cut it short there, so that
    another file would be opened or written; refused as open() refuses it."""
    encoded = os.fsencode(path)
    if b"\0" in encoded:
        raise ValueError("embedded null byte")
    return encoded


def _new_detail() -> _Detail:
    detail = _Detail()
    detail.struct_size = ctypes.sizeof(_Detail)
    return detail


def _detail_text(detail: _Detail) -> str:
    return cast(bytes, detail.text).decode("utf-8", "replace")


class Entry:
    """One entry of a package: index, name, size, text2, text3."""

    __slots__ = ("index", "name", "size", "text2", "text3", "_owner")

    def __init__(self, index: int, name: str, size: int, text2: str, text3: str,
                 _owner: Optional["Package"] = None) -> None:
        self.index = index
        self.name = name
        self.size = size
        self.text2 = text2
        self.text3 = text3
        self._owner = _owner

    def __repr__(self) -> str:
        return "Entry(%d, %r, size=%d)" % (self.index, self.name, self.size)


class _FileSource:
    """A package read through a binary file object (seek and read, or
    readinto), for trn_open_io: fsspec's files, io.BytesIO, sockets made
    files. Reads are one at a time, under a lock, as the object allows."""

    def __init__(self, file: IO[bytes]) -> None:
        self.file = file
        self.lock = threading.Lock()
        self.failure: Optional[BaseException] = None
        self.read_at = _READ_AT(self._read_at)
        self.size_of = _SIZE_OF(self._size_of)
        self.io = _Io(self.read_at, self.size_of, None)

    def _read_at(self, _user: Optional[int], offset: int, buffer: int, size: int, done: Any) -> int:
        try:
            with self.lock:
                self.file.seek(offset)
                target = (ctypes.c_char * size).from_address(buffer)
                got = 0
                while got < size:
                    piece = self.file.read(size - got)
                    if not isinstance(piece, (bytes, bytearray)):
                        raise TypeError("the file object gives %s, not bytes: open it in binary mode"
                                        % type(piece).__name__)
                    if not piece:
                        break
                    ctypes.memmove(ctypes.addressof(target) + got, piece, len(piece))
                    got += len(piece)
            done[0] = got
            return 0
        except BaseException as failure:  # noqa: B902 - nothing may cross into C
            self.failure = failure
            return 1

    def _size_of(self, _user: Optional[int], size: Any) -> int:
        try:
            with self.lock:
                size[0] = self.file.seek(0, io.SEEK_END)
            return 0
        except BaseException as failure:  # noqa: B902
            self.failure = failure
            return 1


class Package:
    """An open package: iterate it for its entries; read(name) gives an
    entry's data, open(name) a file object over it, find(name) the entry
    (found as DOS would find it where no name is exactly that). Close it,
    or use it in a with block. It opens a path, or reads a binary file
    object that can seek."""

    def __init__(self, path: Union[PathLike, IO[bytes]]) -> None:
        self._handle: Optional[ctypes.c_void_p] = None
        # Calls that use the handle are counted; close waits until none is
        # left, so that no read goes on through a closed handle (or through
        # the descriptor number that a file opened meanwhile was given).
        self._calls = threading.Condition()
        self._busy = 0
        self._source: Optional[_FileSource] = None
        handle = _p()
        detail = _new_detail()
        if hasattr(path, "read") and hasattr(path, "seek"):
            self._source = _FileSource(cast(IO[bytes], path))
            code = _open_io_detailed(ctypes.byref(self._source.io), ctypes.byref(handle), ctypes.byref(detail))
        else:
            code = _open_detailed(_path(cast(PathLike, path)), ctypes.byref(handle), ctypes.byref(detail))
        if code != OK:
            if self._source is not None and self._source.failure is not None:
                # The file object failed, not the package: its own exception says why.
                raise self._source.failure
            raise Error(code, _detail_text(detail))
        self._handle = handle
        header = _Header()
        code = _header_of(handle, ctypes.byref(header))
        if code != OK:
            self.close()
            raise Error(code)
        self.text1 = _text(header.text1, header.text1_size)
        self.text2 = _text(header.text2, header.text2_size)
        self.declared_count: int = header.declared_count

    def close(self) -> None:
        """Closes the package; its file objects raise from now on."""
        calls = getattr(self, "_calls", None)
        if calls is None:
            return
        with calls:
            handle = self._handle
            self._handle = None
            while self._busy:
                calls.wait()
        if handle:
            _close(handle)

    @property
    def closed(self) -> bool:
        """Whether close() was called."""
        return not self._handle

    def __enter__(self) -> "Package":
        return self

    def __exit__(self, *failure: object) -> None:
        self.close()

    def __del__(self) -> None:
        self.close()

    @contextlib.contextmanager
    def _handle_in_use(self) -> Iterator[ctypes.c_void_p]:
        """The open handle, counted in use until the block ends."""
        with self._calls:
            if not self._handle:
                raise ValueError("the package is closed")
            self._busy += 1
            handle = self._handle
        try:
            yield handle
        finally:
            with self._calls:
                self._busy -= 1
                if not self._busy:
                    self._calls.notify_all()

    def __len__(self) -> int:
        with self._handle_in_use() as handle:
            return int(_entry_count(handle))

    def entry(self, index: int) -> Entry:
        """The entry at index (from 0), as the package lists it."""
        if not isinstance(index, int):
            raise TypeError("an entry's index must be int, not " + type(index).__name__)
        with self._handle_in_use() as handle:
            # Checked here: ctypes would take 2**32 + 1 as 1.
            if index < 0 or index >= _entry_count(handle):
                raise Error(ERROR_RANGE, str(index))
            return self._entry_with(handle, index)

    def _entry_with(self, handle: ctypes.c_void_p, index: int) -> Entry:
        raw = _Entry()
        code = _entry_at(handle, index, ctypes.byref(raw))
        if code != OK:
            raise Error(code)
        return Entry(index, _text(raw.name, raw.name_size), int(raw.data_size), _text(raw.text2, raw.text2_size),
                     _text(raw.text3, raw.text3_size), self)

    def __iter__(self) -> Iterator[Entry]:
        # In batches under one hold of the handle: a loop left half way
        # holds nothing, so close never waits for it.
        count = len(self)
        for start in range(0, count, 1024):
            with self._handle_in_use() as handle:
                batch = [self._entry_with(handle, index) for index in range(start, min(count, start + 1024))]
            yield from batch

    def namelist(self) -> List[str]:
        """Every entry's name, in the package's order (names repeat where
        entries do)."""
        return [entry.name for entry in self]

    def find(self, name: StrOrBytes) -> Entry:
        """The entry of that name; Error with ERROR_NOT_FOUND where there is none."""
        if not isinstance(name, (str, bytes)):
            raise TypeError("a name must be str or bytes (or an Entry), not " + type(name).__name__)
        index = _u32()
        wanted = _c_text(name, "the name")
        with self._handle_in_use() as handle:
            code = _find(handle, wanted, ctypes.byref(index))
        if code != OK:
            raise Error(code, _text_of_name(name))
        return self.entry(index.value)

    def _own_entry(self, name: Union[StrOrBytes, Entry]) -> Entry:
        if isinstance(name, Entry):
            if name._owner is not self:
                raise ValueError("the entry is one of another package")
            return name
        return self.find(name)

    def _read_into(self, entry: Entry, offset: int, address: int, size: int) -> int:
        done = _size()
        detail = _new_detail()
        with self._handle_in_use() as handle:
            code = _read_detailed(handle, entry.index, offset, address, size, ctypes.byref(done),
                                  ctypes.byref(detail))
        if code != OK:
            raise Error(code, _detail_text(detail))
        return int(done.value)

    def read(self, name: Union[StrOrBytes, Entry]) -> bytes:
        """The whole data of the entry of that name (or an Entry), as bytes."""
        entry = self._own_entry(name)
        # C writes into a bytearray through the address of its first byte:
        # no ctypes type is made for the size and nothing ties the buffer
        # into a reference cycle (ctypes.cast would), so it is freed as soon
        # as this returns, not when the cycle collector next runs.
        data = bytearray(entry.size)
        if not entry.size:
            self._read_into(entry, 0, 0, 0)
            return b""
        first = ctypes.c_char.from_buffer(data)
        try:
            done = self._read_into(entry, 0, ctypes.addressof(first), entry.size)
        finally:
            del first
        with memoryview(data) as view:
            return bytes(view[:done])

    def open(self, name: Union[StrOrBytes, Entry], buffer_size: int = io.DEFAULT_BUFFER_SIZE) -> io.BufferedReader:
        """The entry's data as a read-only binary file object that seeks:
        it reads through libtrn at offsets, in constant memory. Several may
        be open at once, from several threads; once the package is closed
        they raise ValueError."""
        return io.BufferedReader(_EntryReader(self, self._own_entry(name)), buffer_size)

    def _node(self, handle: ctypes.c_void_p, node_id: int) -> _Node:
        node = _Node()
        node.struct_size = ctypes.sizeof(_Node)
        code = _node_at(handle, node_id, ctypes.byref(node))
        if code != OK:
            raise Error(code)
        return node

    def _children(self, handle: ctypes.c_void_p, node_id: int, count: int) -> List[_Node]:
        children = []
        for k in range(count):
            child = _Node()
            child.struct_size = ctypes.sizeof(_Node)
            code = _node_child(handle, node_id, k, ctypes.byref(child))
            if code != OK:
                raise Error(code)
            children.append(child)
        return children

    def _nodes(self) -> List[Tuple[str, _Node]]:
        """The folder view, folders before what they hold: (path, node).
        Made whole under one hold of the handle, which no caller's loop
        then keeps."""
        nodes: List[Tuple[str, _Node]] = []
        with self._handle_in_use() as handle:
            pending: List[Tuple[str, int]] = [("", 0)]
            while pending:
                path, node_id = pending.pop()
                node = self._node(handle, node_id)
                nodes.append((path, node))
                pending.extend(reversed([((path + "/" if path else "") + _text(child.name, child.name_size),
                                          int(child.id))
                                         for child in self._children(handle, node_id, node.child_count)]))
        return nodes

    def _find_node(self, path: StrOrBytes, as_dos: bool) -> Optional[int]:
        wanted = _c_text(path, "the path")
        node_id = _u32()
        with self._handle_in_use() as handle:
            code = _node_find(handle, wanted, 1 if as_dos else 0, ctypes.byref(node_id))
        if code == ERROR_NOT_FOUND:
            return None
        if code != OK:
            raise Error(code, _text_of_name(path))
        return int(node_id.value)

    def extractall(self, to: PathLike = ".", *, overwrite: bool = False) -> List[str]:
        """Writes the files untrunker extract writes, below the folder to
        (made where it is missing): each name's folders, the first data of
        a path, empty files of empty entries; names that climb out of the
        folder or make no file are left out. No file is followed through a
        symbolic link, and none appears under its name before it is whole;
        a file that is there already raises FileExistsError unless
        overwrite. Returns the paths written, "/" between folders."""
        return self._extract(to, None, overwrite)

    def extract(self, names: Union[StrOrBytes, Iterable[StrOrBytes]], to: PathLike = ".", *,
                overwrite: bool = False) -> List[str]:
        """extractall for the files and folders named (found as DOS would
        find them, as untrunker extract's NAMEs are): a folder gives all
        below it. Error with ERROR_NOT_FOUND for a name that is none."""
        wanted = [names] if isinstance(names, (str, bytes)) else list(names)
        chosen = set()
        for name in wanted:
            node_id = self._find_node(_bytes(name, "the name").strip(b"/\\"), True)
            if node_id is None:
                raise Error(ERROR_NOT_FOUND, _text_of_name(name))
            chosen.add(node_id)
        return self._extract(to, chosen, overwrite)

    def _extract(self, to: PathLike, chosen: Optional[set[int]], overwrite: bool) -> List[str]:
        root = os.fsdecode(to)
        os.makedirs(root, exist_ok=True)
        plan: List[Tuple[str, _Node]] = []
        inside: List[str] = []  # the folders of chosen nodes, whose all is taken
        for path, node in self._nodes():
            taken = chosen is None or int(node.id) in chosen or any(path.startswith(folder + "/") for folder in inside)
            if chosen is not None and int(node.id) in chosen and node.is_folder:
                inside.append(path)
            if taken and path:
                plan.append((path, node))
        # Every file checked before one is written: nothing half done by a
        # file that is there already.
        for path, node in plan:
            target = os.path.join(root, *path.split("/"))
            if not node.is_folder and not overwrite and os.path.lexists(target):
                raise FileExistsError("%s: the file exists (overwrite=True replaces it)" % target)
        written = []
        for path, node in plan:
            parts = path.split("/")
            folder = root
            for part in parts[:-1] if not node.is_folder else parts:
                folder = os.path.join(folder, part)
                _make_folder(folder)
            if not node.is_folder:
                self._write_file(Entry(int(node.entry), path, int(node.size), "", "", self),
                                 os.path.join(folder, parts[-1]), overwrite)
                written.append(path)
        return written

    def _write_file(self, entry: Entry, target: str, overwrite: bool) -> None:
        folder = os.path.dirname(target)
        import secrets
        import shutil

        # Made as extract makes a file (mode 0666 less the umask), under a
        # name of its own until it is whole.
        temporary = os.path.join(folder, ".trn-part-" + secrets.token_hex(8))
        descriptor = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_NOFOLLOW", 0)
                             | getattr(os, "O_CLOEXEC", 0), 0o666)
        try:
            with os.fdopen(descriptor, "wb") as out, self.open(entry) as data:
                shutil.copyfileobj(data, out, _CHUNK)
            if overwrite:
                if os.path.islink(target) or os.path.isdir(target):
                    raise FileExistsError("%s: is a link or a folder, and is not replaced" % target)
                os.replace(temporary, target)
            else:
                os.link(temporary, target)  # fails where something took the name meanwhile
                os.unlink(temporary)
        except BaseException:
            with contextlib.suppress(OSError):
                os.unlink(temporary)
            raise


def _make_folder(folder: str) -> None:
    """A folder on the way, never through a symbolic link."""
    try:
        os.mkdir(folder)
    except FileExistsError:
        if os.path.islink(folder) or not os.path.isdir(folder):
            raise FileExistsError("%s: a symbolic link or a file is where a folder goes" % folder) from None


def _text_of_name(name: StrOrBytes) -> str:
    return name if isinstance(name, str) else name.decode("utf-8", "surrogateescape")


class _EntryReader(io.RawIOBase):
    """An entry's data as a raw file: reads at its own position, through
    the package's handle, which it never holds past a read."""

    def __init__(self, package: Package, entry: Entry) -> None:
        super().__init__()
        self._package = package
        self._entry = entry
        self._position = 0
        self.name = entry.name

    def readable(self) -> bool:
        return True

    def seekable(self) -> bool:
        return True

    def readinto(self, buffer: Any) -> int:
        if self.closed:
            raise ValueError("I/O operation on closed file")
        with memoryview(buffer) as view, view.cast("B") as bytes_view:
            wanted = min(len(bytes_view), max(0, self._entry.size - self._position))
            if wanted == 0:
                # Still a call of the package: a closed one raises here too.
                with self._package._handle_in_use():
                    return 0
            target = (ctypes.c_char * len(bytes_view)).from_buffer(bytes_view)
            try:
                done = self._package._read_into(self._entry, self._position, ctypes.addressof(target), wanted)
            finally:
                del target
        self._position += done
        return done

    def seek(self, offset: int, whence: int = io.SEEK_SET) -> int:
        if self.closed:
            raise ValueError("I/O operation on closed file")
        if whence == io.SEEK_SET:
            position = offset
        elif whence == io.SEEK_CUR:
            position = self._position + offset
        elif whence == io.SEEK_END:
            position = self._entry.size + offset
        else:
            raise ValueError("whence must be os.SEEK_SET, os.SEEK_CUR or os.SEEK_END")
        if position < 0:
            raise ValueError("negative seek position %d" % position)
        self._position = position
        return position

    def tell(self) -> int:
        if self.closed:
            raise ValueError("I/O operation on closed file")
        return self._position


class Path:
    """A file or folder of a package's folder view, in the manner of
    zipfile.Path: Path(package) is the root; "/" goes down a name."""

    def __init__(self, root: Union[Package, PathLike], at: str = "") -> None:
        self._package = root if isinstance(root, Package) else Package(root)
        self.at = at.strip("/")

    def __truediv__(self, name: str) -> "Path":
        return Path(self._package, (self.at + "/" if self.at else "") + name.strip("/"))

    joinpath = __truediv__

    def __str__(self) -> str:
        return self.at

    def __repr__(self) -> str:
        return "trn.Path(%r)" % self.at

    def __eq__(self, other: object) -> bool:
        return isinstance(other, Path) and other._package is self._package and other.at == self.at

    def __hash__(self) -> int:
        return hash((id(self._package), self.at))

    @property
    def name(self) -> str:
        """The last name of the path ("" for the root)."""
        return self.at.rsplit("/", 1)[-1]

    @property
    def parent(self) -> "Path":
        """The folder that holds this path."""
        return Path(self._package, self.at.rsplit("/", 1)[0] if "/" in self.at else "")

    def _node(self) -> Optional[_Node]:
        node_id = self._package._find_node(self.at, False)
        if node_id is None:
            return None
        with self._package._handle_in_use() as handle:
            return self._package._node(handle, node_id)

    def exists(self) -> bool:
        """Whether the view has a file or folder at this path."""
        return self._node() is not None

    def is_dir(self) -> bool:
        """Whether this path is a folder of the view."""
        node = self._node()
        return node is not None and bool(node.is_folder)

    def is_file(self) -> bool:
        """Whether this path is a file of the view."""
        node = self._node()
        return node is not None and not node.is_folder

    def iterdir(self) -> Iterator["Path"]:
        """The files and folders in this folder, in the order their entries come."""
        node = self._node()
        if node is None or not node.is_folder:
            raise NotADirectoryError(self.at)
        with self._package._handle_in_use() as handle:
            names = [_text(child.name, child.name_size)
                     for child in self._package._children(handle, node.id, node.child_count)]
        for name in names:
            yield self / name

    def _entry(self) -> Entry:
        node = self._node()
        if node is None:
            raise FileNotFoundError(self.at)
        if node.is_folder:
            raise IsADirectoryError(self.at)
        return self._package.entry(int(node.entry))

    def open(self, mode: str = "r", encoding: Optional[str] = None, errors: Optional[str] = None,
             newline: Optional[str] = None) -> IO[Any]:
        """"rb" gives the binary file object Package.open gives; "r" a text one over it."""
        if mode not in ("r", "rb"):
            raise ValueError("a package is opened for reading alone: mode r or rb")
        data = self._package.open(self._entry())
        if mode == "rb":
            return data
        return io.TextIOWrapper(data, encoding=encoding, errors=errors, newline=newline)

    def read_bytes(self) -> bytes:
        """The file's data, whole."""
        return self._package.read(self._entry())

    def read_text(self, encoding: Optional[str] = None, errors: Optional[str] = None) -> str:
        """The file's data as text, decoded as open("r") decodes it."""
        with self.open("r", encoding=encoding, errors=errors) as text:
            return cast(str, text.read())


class Writer:
    """A package written entry by entry, trunker's bytes for the same
    entries: nothing appears at path until commit(), and abort() (or an
    exception in a with block) leaves path as it was."""

    def __init__(self, path: PathLike, text1: StrOrBytes = "", text2: StrOrBytes = "") -> None:
        self._handle: Optional[ctypes.c_void_p] = None
        handle = _p()
        code = _writer_create(_path(path), _c_text(text1, "text1"), _c_text(text2, "text2"),
                              ctypes.byref(handle))
        if code != OK:
            raise Error(code, os.fsdecode(path))
        self._handle = handle

    def _open_handle(self) -> ctypes.c_void_p:
        if not self._handle:
            raise ValueError("the writer is committed or aborted")
        return self._handle

    def add(self, name: StrOrBytes, data: Union[bytes, bytearray, memoryview], text2: StrOrBytes = "",
            text3: StrOrBytes = "") -> None:
        """An entry of the bytes given."""
        data = bytes(data)
        code = _writer_add(self._open_handle(), _c_text(name, "the name"), _c_text(text2, "text2"),
                           _c_text(text3, "text3"), data, len(data))
        if code != OK:
            raise Error(code, _text_of_name(name))

    def add_file(self, name: StrOrBytes, path: PathLike, text2: StrOrBytes = "", text3: StrOrBytes = "") -> None:
        """An entry of a file's bytes, read in constant memory."""
        code = _writer_add_file(self._open_handle(), _c_text(name, "the name"), _c_text(text2, "text2"),
                                _c_text(text3, "text3"), _path(path))
        if code != OK:
            raise Error(code, os.fsdecode(path))

    def add_fileobj(self, name: StrOrBytes, fileobj: IO[bytes], size: Optional[int] = None,
                    text2: StrOrBytes = "", text3: StrOrBytes = "") -> None:
        """An entry of what a binary file object gives from where it stands:
        to its end, or size bytes (Error with ERROR_READ where it ends
        before). Read in constant memory, through a temporary file."""
        import tempfile

        if size is not None and (not isinstance(size, int) or size < 0):
            raise ValueError("size must be None or a count of bytes, not %r" % (size,))
        self._open_handle()
        _c_text(name, "the name")
        with tempfile.NamedTemporaryFile(prefix="trn-entry-") as spool:
            left = size
            while left is None or left > 0:
                piece = fileobj.read(_CHUNK if left is None else min(_CHUNK, left))
                if not piece:
                    break
                spool.write(piece)
                if left is not None:
                    left -= len(piece)
            if left:
                raise Error(ERROR_READ, "%s: the file object ended %d bytes before the %d given"
                            % (_text_of_name(name), left, size or 0))
            spool.flush()
            self.add_file(name, spool.name, text2, text3)

    def commit(self) -> None:
        """The package appears whole at its path."""
        handle = self._open_handle()
        self._handle = None
        code = _writer_commit(handle)
        if code != OK:
            raise Error(code)

    def abort(self) -> None:
        """Nothing is left behind, and the path stays as it was."""
        if self._handle:
            handle = self._handle
            self._handle = None
            _writer_abort(handle)

    def __enter__(self) -> "Writer":
        return self

    def __exit__(self, kind: Optional[type], value: Optional[BaseException], trace: object) -> None:
        if kind is None:
            self.commit()
        else:
            self.abort()

    def __del__(self) -> None:
        self.abort()
