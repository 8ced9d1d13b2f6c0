#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (corpus/<target>/). The files are committed;
run this again only to change them: python3 tests/fuzz/make_seeds.py"""

import io
import os
import shutil
import stat
import zipfile

here = os.path.dirname(os.path.abspath(__file__))
resources = os.path.join(here, "..", "..", "resources")

NOTE = ("These are the paths that all Korvane installers will use for their respective formats. "
        "Edit them to personal taste, but keep in mind that some formats have specific homes.")


def settings(clap, vst3, lv2, extra=""):
    return ('<?xml version="1.0" encoding="UTF-8"?>\r\n\r\n<Plugin_Manager_Settings Important_Note:="%s"\r\n'
            '                         CLAP_Path="%s" VST3_Path="%s" LV2_Path="%s"%s/>\r\n'
            % (NOTE, clap, vst3, lv2, extra)).encode()


SETTINGS = {
    "defaults-in-home": settings("~/.clap", "~/.vst3", "~/.lv2"),
    "nested-and-relative": settings("plugins/clap", "~/a/b/c/vst3", "../lv2/"),
    "dots-and-separators": settings("~/x/./y//clap/", "~/x/../vst3", "./lv2"),
    "empty-and-missing": b'<Plugin_Manager_Settings CLAP_Path="" VST3_Path="~/v"/>',
    "entities": b'<?xml version="1.0"?><r VST3_Path="~/a&amp;b&#65;&#x42;&lt;&gt;&quot;&apos;" '
                b"CLAP_Path='~/single' LV2_Path=\"~/&#233;t&#xe9;\"/>",
    "other-root-children": b'<?xml version="1.0"?>\n<!-- note -->\n<?pi x?>\n<Other LV2_Path="~/l">'
                           b'<child VST3_Path="~/ignored">text<![CDATA[<raw>]]></child>&amp;</Other>',
    "internal-dtd": b'<?xml version="1.0"?><!DOCTYPE r [<!ENTITY p "~/from-entity">]>'
                    b'<r VST3_Path="&p;" CLAP_Path="&unknown;"/>',
    "case-and-duplicates": b'<r vst3_path="~/lower" VST3_Path="~/first" VST3_Path="~/second"/>',
    "unclosed": b'<?xml version="1.0"?><r VST3_Path="~/v"><child>',
    "unterminated-value": b'<r VST3_Path="~/v',
    "empty": b"",
    "not-xml": b"VST3_Path=~/v\n",
    "utf16": "\ufeff<r VST3_Path=\"~/sixteen\"/>".encode("utf-16-le"),
    "instruction-before-root": b'<?xml version="1.0"?><?style x?>\n<r VST3_Path="~/v"/>\n<!-- <? -->',
    "plain-doctype": b'<!DOCTYPE r>\n<r VST3_Path="~/v" LV2_Path="/outside/l"/>',
    "instruction-then-text": b'<r VST3_Path="~/v"><a><?pi?> text</a></r>',
    "entity-naming-itself": b'<!DOCTYPE r [<!ENTITY e "x&e;">]><r VST3_Path="~/&e;"/>',
    "external-doctype": b'<!DOCTYPE r SYSTEM "PluginManagerSettings.txt"><r VST3_Path="~/&e;"/>',
    "nested-and-children": b'<r VST3_Path="~/v">' + b"<a>" * 40 + b"<c/>" * 40 + b"</a>" * 40 + b"</r>",
    "latin1-bytes": b'<r Important_Note:="caf\xe9 au lait" VST3_Path="~/caf\xe9/x" CLAP_Path="~/v\xff"/>',
    "cut-off-reference": b'<r VST3_Path="~/v&#x41',
    "relative-tilde-folder": b'<r VST3_Path="../~/v"/>',
}

MODULEINFO = {
    "empty-object": b"{}",
    "no-version": b'{ "Name": "Veltrin 2", "Classes": [ { "Version": "9.9.9", }, ], }',
    "array": b'[ { "Version": "2.2.0" } ]',
    "number-version": b'{ "Version": 2.2 }',
    "escapes": b'{ "Vers\\u0069on": "2.\\u00322\\n\\t\\"\\\\\\/", "x": -1.5e3, "y": [true, false, null] }',
    "single-quotes": b"{ \"Version\": '2.2.0' }",
    "escaped-letter-single-quotes": b"{ \"Ver\\sion\": '2.2.0'  }",
    "trailing-text": b'{ "Version": "2.1.9" } { "Version": "3" }',
    "duplicate": b'{ "Version": "1", "Version": "2", }',
    "lower-case-key": b'{ "version": "2.2.0" }',
    "surrogates": b'{ "Version": "\\ud83c\\udfb9" }',
    "unterminated": b'{ "Version": "2.2.0"',
    "bom": b'\xef\xbb\xbf{ "Version": "2.2.0" }',
    "empty": b"",
    "brackets-in-strings": b'{ "Name": "[[{{\\"]]", "Other": \'[{\', "Version": "2.1.0", }',
    "nested": b'{ "Version": "2.2.0", "Deep": ' + b"[" * 40 + b"]" * 40 + b" }",
    "minus-bracket": b'{ "n": -[, "Version": "2.1.0" }',
}


def odd_encodings():
    """Short files in odd encodings, for every target: byte-order marks alone and followed by one
    byte, lead bytes without the bytes they announce, nothing at all."""
    marks = {"utf8-mark": b"\xef\xbb\xbf", "utf16le-mark": b"\xff\xfe", "utf16be-mark": b"\xfe\xff",
             "utf32le-mark": b"\xff\xfe\x00\x00", "utf32be-mark": b"\x00\x00\xfe\xff"}
    seeds = {"empty": b"", "lead-c3": b"\xc3", "lead-e2": b"\xe2", "lead-f0": b"\xf0", "lead-e2-82": b"\xe2\x82",
             "lead-f0-9f-8e": b"\xf0\x9f\x8e", "byte-ff": b"\xff", "half-utf8-mark": b"\xef\xbb"}
    for name, mark in marks.items():
        seeds[name] = mark
        for byte in (b"{", b"<", b"\xc3", b"\x00"):
            seeds["%s-then-%02x" % (name, byte[0])] = mark + byte
    return seeds


def write_corpus(name, files):
    folder = os.path.join(here, "corpus", name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for file_name, data in files.items():
        with open(os.path.join(folder, file_name), "wb") as f:
            f.write(data)


def archive(members, compression=zipfile.ZIP_DEFLATED):
    """members: (name, bytes or None for a folder, or ("link", target))"""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", compression) as z:
        for name, content in members:
            info = zipfile.ZipInfo(name, (2024, 1, 1, 0, 0, 0))
            info.create_system = 3
            if isinstance(content, tuple):
                info.external_attr = (stat.S_IFLNK | 0o777) << 16
                z.writestr(info, content[1], zipfile.ZIP_STORED)
            elif content is None:
                info.external_attr = (stat.S_IFDIR | 0o755) << 16
                z.writestr(info, b"", zipfile.ZIP_STORED)
            else:
                info.external_attr = (stat.S_IFREG | 0o644) << 16
                z.writestr(info, content, compression)
    return out.getvalue()


VST3 = [("Veltrin 2.vst3/", None), ("Veltrin 2.vst3/Contents/", None),
        ("Veltrin 2.vst3/Contents/x86_64-linux/Veltrin 2.so", b"code " * 40),
        ("Veltrin 2.vst3/Contents/Resources/moduleinfo.json", b'{ "Version": "2.2.0", }')]


def install_seeds():
    seeds = {}
    for name in ("vst3", "clap", "lv2"):
        with open(os.path.join(resources, name + ".zip"), "rb") as f:
            seeds["shipped-" + name] = f.read()
    seeds["small-vst3-stored"] = archive(VST3, zipfile.ZIP_STORED)
    seeds["small-clap"] = archive([("Veltrin 2.clap", b"clap " * 30)])
    seeds["small-lv2"] = archive([("Veltrin 2.lv2/", None), ("Veltrin 2.lv2/manifest.ttl", b"@prefix lv2: .")])
    seeds["extra-top-level"] = archive(VST3 + [("README.txt", b"extra"), ("Other.vst3/a.so", b"other")])
    seeds["parent-segments"] = archive([("Veltrin 2.clap", b"c"), ("../escaped", b"x")])
    seeds["absolute-name"] = archive([("/tmp/kv-escaped", b"x"), ("Veltrin 2.clap", b"c")])
    seeds["link-then-write-through"] = archive(
        [("Veltrin 2.lv2/", None), ("Veltrin 2.lv2/out", ("link", b"../../outside")),
         ("Veltrin 2.lv2/out/keep.txt", b"overwritten")])
    seeds["folder-then-file"] = archive([("Veltrin 2.clap/", None), ("Veltrin 2.clap", b"c")])
    seeds["file-then-below"] = archive([("Veltrin 2.lv2", b"f"), ("Veltrin 2.lv2/a", b"a")])
    seeds["backslashes"] = archive([("Veltrin 2.vst3\\Contents\\a.so", b"a")])
    seeds["backslash-folder-with-data"] = archive([("Veltrin 2.vst3\\Contents\\", b"a")])
    seeds["empty-archive"] = archive([])
    seeds["truncated"] = archive(VST3)[:200]
    seeds["not-an-archive"] = b"PK\x03\x04 not really"
    return seeds


write_corpus("settings", dict(SETTINGS, **odd_encodings()))
with open(os.path.join(resources, "vst3.zip"), "rb") as f:
    shipped_info = zipfile.ZipFile(f).read("Veltrin 2.vst3/Contents/Resources/moduleinfo.json")
write_corpus("moduleinfo", dict(MODULEINFO, shipped=shipped_info, **odd_encodings()))
write_corpus("install", dict(install_seeds(), **odd_encodings()))
