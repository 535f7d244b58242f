#!/usr/bin/env python3
"""Checks that includes under src/ run one way, down the layers.

A folder includes only folders of a lower rank; at the ranks in SAME_RANK_OK it
may also include the other folders of its own rank. The wizard's widgets
(QtWidgets, and QtGui with them) are included only in src/app and src/main.cpp,
so everything else stays headless. Prints each offending `file:line include`
and exits 1; exits 0 when the tree keeps the order.

Usage: check-layers.py [ROOT]   (ROOT holds src/; the checkout by default)
"""

import glob
import os
import re
import sys

# Folder under src/ -> rank. A new folder must be given a rank here.
RANKS = {
    "common": 0, "net": 0,
    "settings": 1, "dataset": 1,
    "db": 2,
    "schema": 3, "sources": 3,
    "zir": 4,
    "exports": 5, "project": 5, "relations": 5,
    "validation": 6,
    "delivery": 7,
    "review": 8,
    "cli": 9, "app": 9,
}
# src/main.cpp sits above everything.
MAIN_RANK = 10
# Ranks whose folders may include one another.
SAME_RANK_OK = {0, 1, 2, 5}
# Folders (and top-level files) that may include widgets.
WIDGET_OK = {"app", "main.cpp"}

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".cxx", ".inc")
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
GUI_MODULES = ("QtWidgets", "QtGui")

# Widget headers known without an installed Qt; the installed Qt's QtWidgets and
# QtGui folders add the rest of their headers when found.
BUILTIN_GUI_HEADERS = {
    "QAbstractButton", "QAbstractItemView", "QAbstractScrollArea", "QAction",
    "QApplication", "QBoxLayout", "QButtonGroup", "QCheckBox", "QComboBox",
    "QCompleter", "QDialog", "QDialogButtonBox", "QFileDialog", "QFormLayout",
    "QFrame", "QGridLayout", "QGroupBox", "QGuiApplication", "QHBoxLayout",
    "QHeaderView", "QIcon", "QInputDialog", "QLabel", "QLayout", "QLineEdit",
    "QListView", "QListWidget", "QMainWindow", "QMenu", "QMenuBar",
    "QMessageBox", "QPainter", "QPixmap", "QPlainTextEdit", "QProgressBar",
    "QProgressDialog", "QPushButton", "QRadioButton", "QScrollArea",
    "QScrollBar", "QSpinBox", "QSplitter", "QStackedWidget", "QStatusBar",
    "QStyle", "QTabWidget", "QTableView", "QTableWidget", "QTextEdit",
    "QToolBar", "QToolButton", "QTreeView", "QTreeWidget", "QVBoxLayout",
    "QWidget", "QWizard", "QWizardPage",
}
QT_INCLUDE_GLOBS = (
    "/usr/include/*/qt6",
    "/usr/include/qt6",
    "/usr/local/include/qt6",
)


def installed_gui_headers():
    names = set()
    roots = [os.environ["ZIRA_QT_INCLUDE"]] if os.environ.get("ZIRA_QT_INCLUDE") else []
    for pattern in QT_INCLUDE_GLOBS:
        roots.extend(glob.glob(pattern))
    for root in roots:
        for module in GUI_MODULES:
            folder = os.path.join(root, module)
            if os.path.isdir(folder):
                # Class headers are the extensionless names beginning with Q.
                names.update(n for n in os.listdir(folder)
                             if n.startswith("Q") and "." not in n)
    return names


def is_gui_header(name, gui_headers):
    first = name.split("/", 1)[0]
    return first in GUI_MODULES or name in gui_headers


def target_folder(src, including_dir, bracket, name):
    """The folder under src/ an include lands in, or None when it is outside."""
    candidates = []
    if bracket == '"':
        candidates.append(os.path.join(including_dir, name))
    candidates.append(os.path.join(src, name))
    for path in candidates:
        if os.path.isfile(path):
            rel = os.path.relpath(os.path.realpath(path), os.path.realpath(src))
            if rel.startswith(".."):
                return None
            parts = rel.split(os.sep)
            return parts[0] if len(parts) > 1 else None
    # A quoted include naming a layer folder counts even if the file is gone:
    # the intent is what breaks the order.
    first = name.split("/", 1)[0]
    if bracket == '"' and "/" in name and first in RANKS:
        return first
    return None


def check(root, gui_headers=None):
    """Returns the list of offences, one text line each."""
    if gui_headers is None:
        gui_headers = BUILTIN_GUI_HEADERS | installed_gui_headers()
    src = os.path.join(root, "src")
    problems = []
    for entry in sorted(os.listdir(src)):
        path = os.path.join(src, entry)
        if os.path.isdir(path) and entry not in RANKS:
            problems.append(f"src/{entry}: folder has no rank in scripts/check-layers.py")
        elif os.path.isfile(path) and entry != "main.cpp" and entry.endswith(SOURCE_SUFFIXES):
            problems.append(f"src/{entry}: file outside a layer folder")

    for dirpath, dirnames, filenames in os.walk(src):
        dirnames.sort()
        rel_dir = os.path.relpath(dirpath, src)
        owner = rel_dir.split(os.sep)[0] if rel_dir != "." else None
        for filename in sorted(filenames):
            if not filename.endswith(SOURCE_SUFFIXES):
                continue
            if owner is None:
                if filename != "main.cpp":
                    continue
                unit, rank = "main.cpp", MAIN_RANK
            elif owner in RANKS:
                unit, rank = owner, RANKS[owner]
            else:
                continue  # reported above as a folder without a rank
            path = os.path.join(dirpath, filename)
            shown = os.path.relpath(path, root)
            with open(path, encoding="utf-8", errors="replace") as f:
                for lineno, line in enumerate(f, 1):
                    m = INCLUDE_RE.match(line)
                    if not m:
                        continue
                    bracket, name = m.group(1), m.group(2).strip()
                    written = f"#include {bracket}{name}{'>' if bracket == '<' else bracket}"
                    where = f"{shown}:{lineno} {written}"
                    if unit not in WIDGET_OK and is_gui_header(name, gui_headers):
                        problems.append(f"{where}  (widgets outside src/app)")
                        continue
                    target = target_folder(src, dirpath, bracket, name)
                    if target is None or target == unit:
                        continue
                    if target not in RANKS:
                        problems.append(f"{where}  (src/{target} has no rank)")
                    elif {unit, target} == {"cli", "app"}:
                        problems.append(f"{where}  (cli and app do not include each other)")
                    elif RANKS[target] > rank:
                        problems.append(f"{where}  ({unit} rank {rank} includes {target} rank {RANKS[target]})")
                    elif RANKS[target] == rank and rank not in SAME_RANK_OK:
                        problems.append(f"{where}  ({unit} and {target} share rank {rank})")
    return problems


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    problems = check(root)
    for p in problems:
        print(p)
    if problems:
        print(f"check-layers: {len(problems)} include(s) break the layer order", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
