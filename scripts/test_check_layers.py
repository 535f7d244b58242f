#!/usr/bin/env python3
"""Runs check-layers.py on small trees with one include each, good or bad."""

import runpy
import os
import subprocess
import sys
import tempfile
import types
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "check-layers.py")
# The checker's file name has a dash, so it is loaded by path.
check_layers = types.SimpleNamespace(**runpy.run_path(SCRIPT, run_name="check_layers"))

# Every tree holds these folders, each with one header of its own.
FOLDERS = ["common", "net", "settings", "dataset", "db", "schema", "sources", "zir",
           "exports", "project", "relations", "validation", "delivery", "review", "cli", "app"]


def make_tree(root, files):
    for folder in FOLDERS:
        os.makedirs(os.path.join(root, "src", folder), exist_ok=True)
        with open(os.path.join(root, "src", folder, "x.h"), "w") as f:
            f.write("#pragma once\n")
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)


class CheckLayers(unittest.TestCase):
    def offences(self, files):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, files)
            return check_layers.check(root, check_layers.BUILTIN_GUI_HEADERS)

    def test_allowed(self):
        cases = [
            ("src/db/a.cpp", '#include "common/x.h"\n#include "dataset/x.h"\n'),
            ("src/zir/a.cpp", '#include "schema/x.h"\n#include "zir/x.h"\n#include "x.h"\n'),
            # Same rank at 0, 1, 2 and 5.
            ("src/common/a.cpp", '#include "net/x.h"\n'),
            ("src/settings/a.cpp", '#include "dataset/x.h"\n'),
            ("src/exports/a.cpp", '#include "project/x.h"\n#include "relations/x.h"\n'),
            ("src/app/a.cpp", '#include <QWidget>\n#include <QtWidgets/QDialog>\n#include "review/x.h"\n'),
            ("src/main.cpp", '#include <QApplication>\n#include "cli/x.h"\n#include "app/x.h"\n'),
            # System headers whose folder shares a layer's name.
            ("src/common/b.cpp", '#include <net/if.h>\n#include <sys/types.h>\n#include <QString>\n'),
            ("src/db/b.cpp", '// #include "zir/x.h" in a comment is no include\n'),
        ]
        for rel, text in cases:
            with self.subTest(file=rel):
                self.assertEqual(self.offences({rel: text}), [])

    def test_offences(self):
        # file, text, the include reported, a word of the reason
        cases = [
            ("src/db/a.cpp", '#include "zir/x.h"\n', 'src/db/a.cpp:1 #include "zir/x.h"', "rank"),
            ("src/common/a.cpp", '\n#include "settings/x.h"\n', 'src/common/a.cpp:2 #include "settings/x.h"', "rank"),
            ("src/schema/a.h", '#include "sources/x.h"\n', 'src/schema/a.h:1 #include "sources/x.h"', "share rank 3"),
            ("src/validation/a.cpp", '#include "delivery/x.h"\n', 'src/validation/a.cpp:1 #include "delivery/x.h"', "rank"),
            ("src/cli/a.cpp", '#include "app/x.h"\n', 'src/cli/a.cpp:1 #include "app/x.h"', "each other"),
            ("src/app/a.cpp", '#include "cli/x.h"\n', 'src/app/a.cpp:1 #include "cli/x.h"', "each other"),
            # Relative paths land in the folder they name.
            ("src/db/a.cpp", '#include "../zir/x.h"\n', 'src/db/a.cpp:1 #include "../zir/x.h"', "rank"),
            # A layer's header named even though the file is missing.
            ("src/net/a.cpp", '#include "review/gone.h"\n', 'src/net/a.cpp:1 #include "review/gone.h"', "rank"),
            ("src/review/a.cpp", '#include <QWidget>\n', 'src/review/a.cpp:1 #include <QWidget>', "widgets"),
            ("src/cli/a.cpp", '#  include <QtWidgets/QLabel>\n', 'src/cli/a.cpp:1 #include <QtWidgets/QLabel>', "widgets"),
            ("src/delivery/a.cpp", '#include <QApplication>\n', 'src/delivery/a.cpp:1 #include <QApplication>', "widgets"),
            ("src/common/a.h", '#include <QtGui/QPainter>\n', 'src/common/a.h:1 #include <QtGui/QPainter>', "widgets"),
            ("src/plugins/a.cpp", '#include "common/x.h"\n', "src/plugins", "no rank"),
            ("src/helpers.cpp", '#include "common/x.h"\n', "src/helpers.cpp", "outside a layer"),
        ]
        for rel, text, reported, reason in cases:
            with self.subTest(file=rel, text=text):
                found = self.offences({rel: text})
                self.assertEqual(len(found), 1, found)
                self.assertTrue(found[0].startswith(reported), found)
                self.assertIn(reason, found[0])

    def test_command_exit_status(self):
        for text, status in [('#include "common/x.h"\n', 0), ('#include "app/x.h"\n', 1)]:
            with self.subTest(text=text), tempfile.TemporaryDirectory() as root:
                make_tree(root, {"src/review/a.cpp": text})
                run = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
                self.assertEqual(run.returncode, status, run.stdout + run.stderr)
                if status:
                    self.assertIn("src/review/a.cpp:1", run.stdout)


if __name__ == "__main__":
    unittest.main()
