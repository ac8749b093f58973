"""The fsspec filesystem "trn": the folder view of a package as a
read-only filesystem, registered through the fsspec.specs entry point, so
that fsspec.open("trn://DATA/LEVEL1.MAP::file:///path/GAME.TRN") and
fsspec.filesystem("trn", fo="/path/GAME.TRN") reach it. The package is read
where fsspec finds it: a local path directly, anything else through the
file object fsspec opens. Imported only by fsspec: trn itself never needs
fsspec."""

from __future__ import annotations

from typing import IO, Any, Dict, Optional, Union

import fsspec  # type: ignore[import]
from fsspec.archive import AbstractArchiveFileSystem  # type: ignore[import]

from . import Package


class TrnFileSystem(AbstractArchiveFileSystem):  # type: ignore[misc]
    """A TRN package as a read-only filesystem: its folders and files as
    untrunker extract would write them."""

    root_marker = ""
    protocol = "trn"
    cachable = False

    def __init__(self, fo: Union[str, IO[bytes]] = "", mode: str = "r", target_protocol: Optional[str] = None,
                 target_options: Optional[Dict[str, Any]] = None, **kwargs: Any) -> None:
        super().__init__(**kwargs)
        if mode != "r":
            raise ValueError("a TRN package is read-only through fsspec: mode r")
        self.of: Any = None
        if isinstance(fo, str):
            local = fo[len("file://"):] if fo.startswith("file://") else fo
            if target_protocol in (None, "file") and "://" not in local:
                self.fo: Any = local
                self.package = Package(local)
            else:
                self.of = fsspec.open(fo, mode="rb", protocol=target_protocol, **(target_options or {}))
                self.fo = self.of.__enter__()
                self.package = Package(self.fo)
        else:
            self.fo = fo
            self.package = Package(fo)
        self.dir_cache: Optional[Dict[str, Dict[str, Any]]] = None

    @classmethod
    def _strip_protocol(cls, path: str) -> str:
        # Paths are always inside the package.
        return str(super()._strip_protocol(path)).lstrip("/")

    def close(self) -> None:
        self.package.close()
        if self.of is not None:
            self.of.__exit__(None, None, None)
            self.of = None

    def _get_dirs(self) -> None:
        if self.dir_cache is not None:
            return
        cache: Dict[str, Dict[str, Any]] = {}
        for path, node in self.package._nodes():
            if not path:
                continue
            if node.is_folder:
                cache[path + "/"] = {"name": path + "/", "size": 0, "type": "directory"}
            else:
                cache[path] = {"name": path, "size": int(node.size), "type": "file", "entry": int(node.entry)}
        self.dir_cache = cache

    def _open(self, path: str, mode: str = "rb", block_size: Optional[int] = None, autocommit: bool = True,
              cache_options: Optional[Dict[str, Any]] = None, **kwargs: Any) -> IO[bytes]:
        if mode != "rb":
            raise ValueError("a TRN package is read-only through fsspec: mode rb")
        info = self.info(self._strip_protocol(path))
        if info["type"] != "file":
            raise IsADirectoryError(path)
        return self.package.open(self.package.entry(info["entry"]))
