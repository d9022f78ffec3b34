#!/usr/bin/python3
"""Finishes an MSI that wixl built from TavrelAdmin.wxs with what wixl cannot write.

    finish_msi.py MSI STAGE_DIR --scope machine|user --windows NAME

- the database's code page 932, and in it the Japanese texts (wixl stops at non-ASCII
  text): the shortcut's description and the launch conditions' messages;
- the summary information's code page 932 and language 1041 (wixl writes 1033);
- an upgrade row that also takes the same three version parts (Windows Installer compares
  only three), so that a rebuild or a change of the fourth part replaces what is installed;
  the launch conditions refuse a lower four-part version;
- ARPINSTALLLOCATION set right after costing (wixl sequences it after InstallFinalize);
- tavrelctl's folder on PATH (an Environment table, which wixl does not know): the
  system's PATH per machine, the user's per user, taken out again on uninstall;
- the version and language of each executable in the File table, read from its version
  resource (wixl leaves them empty and hashes the file instead), and ARPSIZE.

Runs on the system's Python, whose gi bindings reach libmsi (gir1.2-libmsi-1.0).
"""

import argparse
import math
import os
import struct
import sys

import gi

gi.require_version("Libmsi", "1.0")
from gi.repository import Libmsi  # noqa: E402

SHORTCUT_DESCRIPTION = "Tavrel サーバーのユーザアカウントを管理します"
DOWNGRADE_MESSAGE = (
    "TavrelAdmin のより新しいバージョンがインストールされています。"
    "このバージョンをインストールするには、先にそれをアンインストールしてください。"
)
WINDOWS_MESSAGE = "TavrelAdmin を実行するには {} 以降が必要です。"

LANGUAGE = 1041
CODEPAGE = 932
UPGRADE_INCLUDE_MAXIMUM = 0x200
CUSTOM_ACTION_SET_PROPERTY = 51  # text data (3) into a property (0x30)


def fixed_file_info(path):
    """(file version "a.b.c.d", language id) of a PE file's version resource, or None."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] != b"MZ":
        return None
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe : pe + 4] != b"PE\0\0":
        return None
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    table = pe + 24 + optional_size
    for i in range(sections):
        name, _, _, raw_size, raw_offset = struct.unpack_from("<8sIIII", data, table + 40 * i)
        if name.rstrip(b"\0") != b".rsrc":
            continue
        rsrc = data[raw_offset : raw_offset + raw_size]
        # VS_FIXEDFILEINFO opens with its signature and structure version 1.0.
        at = rsrc.find(struct.pack("<II", 0xFEEF04BD, 0x00010000))
        if at < 0:
            return None
        ms, ls = struct.unpack_from("<II", rsrc, at + 8)
        version = f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"
        # The translation entry: language, code page (after the "Translation" key).
        key = "Translation".encode("utf-16-le")
        t = rsrc.find(key, at)
        language = None
        if t >= 0:
            value = t + len(key) + 2
            value += (-value) % 4  # the value is 32-bit aligned
            language = struct.unpack_from("<H", rsrc, value)[0]
        return version, language
    return None


class Database:
    def __init__(self, path):
        self.db = Libmsi.Database.new(path, Libmsi.DbFlags.TRANSACT, None)

    def run(self, sql, *values):
        record = None
        if values:
            record = Libmsi.Record.new(len(values))
            for i, value in enumerate(values, 1):
                if value is None:
                    continue  # a null field
                if isinstance(value, int):
                    record.set_int(i, value)
                else:
                    record.set_string(i, value)
        query = Libmsi.Query.new(self.db, sql)
        query.execute(record)
        rows = []
        if sql.lstrip().upper().startswith("SELECT"):
            columns = query.get_column_info(Libmsi.ColInfo.NAMES).get_field_count()
            while True:
                try:
                    row = query.fetch()
                except gi.repository.GLib.Error:
                    break
                if row is None:
                    break
                rows.append([row.get_string(i) for i in range(1, columns + 1)])
        query.close()
        return rows

    def count(self, sql, *values):
        return len(self.run(sql, *values))

    def require(self, what, sql, *values):
        if not self.run(sql, *values):
            sys.exit(f"finish_msi: the package has no {what}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("msi")
    parser.add_argument("stage")
    parser.add_argument("--scope", choices=("machine", "user"), required=True)
    parser.add_argument("--windows", required=True, help="the oldest Windows, as shown")
    args = parser.parse_args()

    # The code page first: the texts below are stored in it.
    idt = os.path.join(os.path.dirname(os.path.abspath(args.msi)), "_ForceCodepage.idt")
    with open(idt, "w", newline="") as f:
        f.write(f"\r\n\r\n{CODEPAGE}\t_ForceCodepage\r\n")
    db = Database(args.msi)
    db.db.import_(idt)
    os.remove(idt)

    db.require("shortcut", "SELECT `Shortcut` FROM `Shortcut` WHERE `Shortcut` = 'TavrelAdminShortcut'")
    db.run(
        "UPDATE `Shortcut` SET `Description` = ? WHERE `Shortcut` = 'TavrelAdminShortcut'",
        SHORTCUT_DESCRIPTION,
    )
    db.require("downgrade condition", "SELECT `Condition` FROM `LaunchCondition` WHERE `Description` = 'Downgrade'")
    db.require("Windows condition", "SELECT `Condition` FROM `LaunchCondition` WHERE `Description` = 'Windows'")
    db.run("UPDATE `LaunchCondition` SET `Description` = ? WHERE `Description` = 'Downgrade'", DOWNGRADE_MESSAGE)
    db.run(
        "UPDATE `LaunchCondition` SET `Description` = ? WHERE `Description` = 'Windows'",
        WINDOWS_MESSAGE.format(args.windows),
    )

    # Attributes is part of the Upgrade table's key: the row is replaced, not updated.
    columns = "`UpgradeCode`, `VersionMin`, `VersionMax`, `Language`, `Attributes`, `Remove`, `ActionProperty`"
    upgrade = db.run(f"SELECT {columns} FROM `Upgrade` WHERE `ActionProperty` = 'WIX_UPGRADE_DETECTED'")
    if len(upgrade) != 1:
        sys.exit("finish_msi: the package has no upgrade row")
    row = [value or None for value in upgrade[0]]
    row[4] = int(row[4]) | UPGRADE_INCLUDE_MAXIMUM
    db.run("DELETE FROM `Upgrade` WHERE `ActionProperty` = 'WIX_UPGRADE_DETECTED'")
    db.run(f"INSERT INTO `Upgrade` ({columns}) VALUES (?, ?, ?, ?, ?, ?, ?)", *row)

    db.require("SetInstallLocation action", "SELECT `Action` FROM `CustomAction` WHERE `Action` = 'SetInstallLocation'")
    db.run("UPDATE `CustomAction` SET `Type` = ? WHERE `Action` = 'SetInstallLocation'", CUSTOM_ACTION_SET_PROPERTY)
    cost_finalize = int(db.run("SELECT `Sequence` FROM `InstallExecuteSequence` WHERE `Action` = 'CostFinalize'")[0][0])
    db.run(
        "UPDATE `InstallExecuteSequence` SET `Sequence` = ? WHERE `Action` = 'SetInstallLocation'",
        cost_finalize + 1,
    )

    # Environment: "=" sets at install, "-" takes out at uninstall, "*" the system's;
    # "[~];" appends to what is there.
    db.run(
        "CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, "
        "`Name` CHAR(255) NOT NULL LOCALIZABLE, `Value` CHAR(255) LOCALIZABLE, "
        "`Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)"
    )
    name = "=-*PATH" if args.scope == "machine" else "=-PATH"
    db.run(
        "INSERT INTO `Environment` (`Environment`, `Name`, `Value`, `Component_`) VALUES (?, ?, ?, ?)",
        "CommandLinePath", name, "[~];[INSTALLDIR]", "CommandLine",
    )
    for action, sequence in (("RemoveEnvironmentStrings", 3300), ("WriteEnvironmentStrings", 5200)):
        if db.count("SELECT `Action` FROM `InstallExecuteSequence` WHERE `Sequence` = ?", sequence):
            sys.exit(f"finish_msi: sequence {sequence} is taken, {action} has no place")
        db.run(
            "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES (?, ?)",
            action, sequence,
        )

    total = 0
    for key, file_name in db.run("SELECT `File`, `FileName` FROM `File`"):
        path = os.path.join(args.stage, file_name.split("|")[-1])
        total += os.path.getsize(path)
        info = fixed_file_info(path) if path.lower().endswith(".exe") else None
        if not info:
            continue
        version, language = info
        db.run(
            "UPDATE `File` SET `Version` = ?, `Language` = ? WHERE `File` = ?",
            version, str(language or LANGUAGE), key,
        )
        # A versioned file is compared by its version, never by a hash.
        db.run("DELETE FROM `MsiFileHash` WHERE `File_` = ?", key)
    db.run("INSERT INTO `Property` (`Property`, `Value`) VALUES ('ARPSIZE', ?)", str(math.ceil(total / 1024)))

    summary = Libmsi.SummaryInfo.new(db.db, 20)
    summary.set_int(Libmsi.Property.CODEPAGE, CODEPAGE)
    template = summary.get_string(Libmsi.Property.TEMPLATE)
    platform = template.split(";")[0] if template else "x64"
    summary.set_string(Libmsi.Property.TEMPLATE, f"{platform};{LANGUAGE}")
    summary.save(db.db)
    db.db.commit()


if __name__ == "__main__":
    main()
