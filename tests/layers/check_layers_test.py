#!/usr/bin/env python3
"""Runs cmake/check_layers.py (or the script given) on a clean tree and on copies with one violation planted each."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parents[2] / "cmake/check_layers.py")

CLEAN = {
    "platform/scribo/CMakeLists.txt": "add_module(scribo PUBLIC Threads::Threads)\n",
    "platform/scribo/include/scribo/log.h": "#include <string>  // the names\n",
    "Common/quib/CMakeLists.txt": "add_module(quib PUBLIC scribo PRIVATE PkgConfig::x)\n",
    "Common/quib/include/quib/sf/system.h": '#include "scribo/log.h"\n',
    "Common/quib/source/system.cpp": '#include "quib/sf/system.h"\n#include "../include/quib/sf/system.h"\n',
    "messaging/VKTPLite/CMakeLists.txt": "add_module(VKTPLite SHARED PUBLIC quib PRIVATE EXPAT::EXPAT OpenSSL::Crypto)\n"
                                         "add_module_tests(VKTPLite LIBRARIES VKTPLite_internals fake)\n",
    "messaging/VKTPLite/include/vktp/VKTPProtocol.h": '#include "vktp/VKTPFields.def"\n',
    "messaging/VKTPLite/include/vktp/VKTPFields.def": "FIELD(id)\n",
    "messaging/VKTPLite/tests/ProtocolTest.cpp": '#include "fake/server.h"\n#include "vktp/VKTPProtocol.h"\n',
    "messaging/pat/CMakeLists.txt": "add_module(pat PRIVATE quib)\n",
    "messaging/pat/source/pattern.cpp": '#include "quib/sf/system.h"\n#include <system.h>\n',
    "calling/p2p/CMakeLists.txt": "add_module(p2p PRIVATE quib)\n"
                                  "target_include_directories(p2p PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/source/detail)\n",
    "calling/p2p/source/detail/path.h": "",
    "calling/p2p/source/sockets/net.cpp": '#include "../detail/path.h"\n#include "path.h"\n',
    "testing/fake/CMakeLists.txt": "add_module(fake PUBLIC quib)\n",
    "testing/fake/include/fake/server.h": '#include "quib/sf/system.h"\n',
    "tests/whole/CMakeLists.txt": "add_executable(whole main.cpp)\ntarget_link_libraries(whole PRIVATE p2p VKTPLite fake)\n",
}

# (what is planted, file, its new text, what the report must say)
PLANTED = [
    ("a path with ..", "calling/p2p/source/sockets/net.cpp",
     '#include "../../../../messaging/VKTPLite/include/vktp/VKTPProtocol.h"\n', "calling/ may not include messaging/"),
    ("a name that matches only by its tail", "messaging/pat/source/pattern.cpp", '#include "system.h"\n',
     "only by its tail as Common/quib/include/quib/sf/system.h"),
    ("an include of a .def", "calling/p2p/source/sockets/net.cpp", '#include "vktp/VKTPFields.def"\n',
     "calling/ may not include messaging/"),
    *((f"an include in a {suffix}", f"calling/p2p/source/sockets/net{suffix}", '#include "vktp/VKTPProtocol.h"\n',
       f"calling/p2p/source/sockets/net{suffix}:1: calling/ includes") for suffix in (".hpp", ".inl", ".inc", ".def")),
    ("#include MACRO", "Common/quib/source/system.cpp", "#define HEADER <x.h>\n#include HEADER\n",
     "Common/quib/source/system.cpp:2: Common/ includes HEADER, which names no file"),
    ("a sideways add_module entry", "calling/p2p/CMakeLists.txt",
     CLEAN["calling/p2p/CMakeLists.txt"].replace("PRIVATE quib", "PRIVATE quib VKTPLite"),
     "calling/p2p/CMakeLists.txt:1: calling/ target p2p links VKTPLite: calling/ may not use messaging/"),
    ("an upward target_link_libraries", "platform/scribo/CMakeLists.txt",
     "add_library(scribo STATIC log.cpp)\n# links what lies above\ntarget_link_libraries(scribo PUBLIC quib)\n",
     "platform/scribo/CMakeLists.txt:3: platform/ target scribo links quib: platform/ may not use Common/"),
    ("a library linking testing/", "messaging/pat/CMakeLists.txt", "add_module(pat PUBLIC fake)\n",
     "target pat links fake: messaging/ may not use testing/"),
    ("an include directory sideways", "messaging/pat/CMakeLists.txt",
     "add_module(pat)\ntarget_include_directories(pat PRIVATE ${PROJECT_SOURCE_DIR}/calling/p2p/source)\n",
     "target pat includes the folder calling/p2p/source: messaging/ may not include calling/"),
]


def check(files):
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            path = pathlib.Path(root, name)
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        return subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True, check=False)


class CheckLayers(unittest.TestCase):
    def test_clean_tree_passes(self):
        result = check(CLEAN)
        self.assertEqual((result.returncode, result.stderr), (0, ""))

    def test_each_planted_violation_fails(self):
        for what, name, text, report in PLANTED:
            with self.subTest(what):
                result = check({**CLEAN, name: text})
                self.assertEqual(result.returncode, 1, result.stderr)
                found = result.stderr.splitlines()[:-1]
                self.assertEqual(len(found), 1, result.stderr)
                self.assertIn(report, found[0])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
