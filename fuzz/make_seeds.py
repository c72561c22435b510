#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into fuzz/corpus/<target>/.

The seeds are small realistic inputs in each target's input layout (see the comment at the
top of each target). Run it again after changing a layout; inputs the fuzzer found and that
were kept as regression inputs carry other names and stay untouched.
"""
import pathlib
import subprocess
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
CORPUS = HERE / "corpus"

ETX = b"\x03"


def live_frame(decimals="0", weight="   250", tare_flag=" ", stability="1", scale="01",
               tare="     0"):
    frame = ("\x02" + decimals + weight + tare_flag + " " + stability + "  " + scale + "kg    " +
             tare)
    assert len(frame) == 27
    return frame.encode("latin-1")


def padded(text, width):
    return text[:width].ljust(width)


def stored_record(f1="AB017", f2="05.03.24AB", f3="07:04:09", sign="-", f4=" 12.50", f5="kg",
                  f6="00.00", f7="ABCDE", f8="XYZXYZXYZXYZXYZX"):
    record = (padded(f1, 5) + " " + padded(f2, 10) + " " + padded(f3, 8) + " " + sign +
              padded(f4, 6) + " " + padded(f5, 2) + "  " + padded(f6, 5) + " " + padded(f7, 5) +
              " " + padded(f8, 16))
    assert len(record) == 66
    return record.encode("latin-1")


def on_line(frame):
    return frame + ETX


def silence(passes):
    """The receive target's escape for silence: 0xFF n is 3*n silent passes."""
    out = b""
    while passes > 0:
        n = min(255, (passes + 2) // 3)
        out += bytes([0xFF, n])
        passes -= 3 * n
    return out


def write(target, name, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


def receive_engine():
    t = "receive_engine_fuzz"
    SHOW, READ, DELETE = 0, 1, 2
    PRESS_READ, PRESS_DELETE, FAIL_OPEN, FAIL_WRITE, FAST = 0x04, 0x08, 0x10, 0x20, 0x40
    live = on_line(live_frame())
    write(t, "seed-live-frames", bytes([SHOW]) + live +
          on_line(live_frame("1", "   123", "N", "0", "07", "    15")) +
          on_line(live_frame("2", "-00050")))
    write(t, "seed-key-frames", bytes([SHOW]) + live + b"\x02\x32\x32\x02\x32\x32\x03" +
          b"\x02\x34\x34\x02\x34\x34\x03" + b"\x02\x36\x36\x02\x36\x36\x03")
    write(t, "seed-split-key-frame", bytes([SHOW]) + b"\x02\x32\x32\x03\x02\x32\x32\x03")
    write(t, "seed-readout", bytes([SHOW | PRESS_READ]) + live + on_line(b"OK") +
          on_line(stored_record("AB001")) + on_line(stored_record("AB002", sign=" ", f4="  0.5")) +
          on_line(b"OK") + live)
    write(t, "seed-readout-ok-in-record", bytes([SHOW | PRESS_READ]) + on_line(b"OK") +
          on_line(stored_record("AB001")) + on_line(stored_record("AB002") + b"OK") + live)
    write(t, "seed-readout-trash", bytes([SHOW | PRESS_READ]) + on_line(b"OK") +
          on_line(stored_record("ABCDE")) + on_line(stored_record("AB003", f4="  x.5")) +
          on_line(stored_record("AB004")) + on_line(b"OK"))
    write(t, "seed-readout-scale-error", bytes([SHOW | PRESS_READ]) + on_line(b"OK") +
          on_line(stored_record("AB001")) + on_line(b"ERROR01"))
    write(t, "seed-readout-lost", bytes([SHOW | PRESS_READ]) + on_line(b"OK") +
          on_line(stored_record("AB001")) + stored_record("AB002")[:30] + silence(510))
    write(t, "seed-read-mode", bytes([READ]) + on_line(stored_record("AB001")) + on_line(b"OK"))
    write(t, "seed-delete", bytes([SHOW | PRESS_DELETE]) + on_line(b"OK") + silence(30) +
          on_line(live_frame() + b"OK") + live)
    write(t, "seed-delete-unconfirmed", bytes([DELETE]) + live + live + silence(700))
    write(t, "seed-no-ack", bytes([SHOW | PRESS_READ]) + live * 12 + live * 12 + live * 12)
    write(t, "seed-line-breaks", bytes([SHOW]) + live_frame()[:5] + b"\r\n" + live_frame()[5:12] +
          b"\x00" + live_frame()[12:] + ETX)
    write(t, "seed-high-bytes", bytes([SHOW]) + live + b"\x80\x81\x9f\xc3\xa4" + live +
          bytes(range(0x80, 0x8a)) + live)
    write(t, "seed-failures-baud", bytes([SHOW | FAST]) + b"\xfe\x07" + live + b"\xfe\x0f")
    write(t, "seed-failed-reopen", bytes([READ | FAIL_OPEN]) + on_line(stored_record("AB001")) +
          stored_record("AB002")[:10] + b"\xfe\x0f")
    write(t, "seed-failed-write", bytes([SHOW | PRESS_READ | FAIL_WRITE]) + live * 12)
    write(t, "seed-long-frame", bytes([SHOW]) + b"A" * 40 + ETX + live)
    write(t, "seed-presses-midstream", bytes([SHOW]) + live + b"\xfd" + on_line(b"OK") +
          on_line(stored_record("AB001")) + on_line(b"OK") + b"\xfc" + on_line(b"OK") + live)
    write(t, "seed-reconnect", bytes([SHOW]) + live + silence(125) + b"\xfb" + live)
    write(t, "seed-disconnect-in-readout", bytes([SHOW | PRESS_READ]) + on_line(b"OK") +
          on_line(stored_record("AB001")) + b"\xfb\xfb" + live)
    write(t, "seed-silence-timeout", bytes([SHOW]) + b"\x02" + silence(125))


SOUND_SETTINGS = """<?xml version="1.0" encoding="UTF-8"?>
<settings>
    <basic>
        <language>de</language>
        <unit>t</unit>
        <comport>&lt;bitte wählen&gt;</comport>
        <channel>07</channel>
        <baudrate>19200</baudrate>
        <folder>/srv/scale</folder>
        <loginterval>30</loginterval>
        <logonlyaftermotion>True</logonlyaftermotion>
    </basic>
    <extended>
        <printer><name>Zebra &amp; Co</name><copies>2</copies></printer>
        <note>keep me</note>
    </extended>
</settings>
"""


def settings():
    t = "settings_fuzz"
    write(t, "seed-sound", SOUND_SETTINGS.encode())
    write(t, "seed-defaults-saved", b"""<?xml version="1.0" encoding="UTF-8"?>
<settings>
    <basic>
        <language>en</language>
        <unit>kg</unit>
        <comport>&lt;please choose&gt;</comport>
        <channel>01</channel>
        <baudrate>9600</baudrate>
        <folder>/work/dir</folder>
        <loginterval>0</loginterval>
        <logonlyaftermotion>False</logonlyaftermotion>
    </basic>
    <extended/>
</settings>
""")
    write(t, "seed-not-well-formed", SOUND_SETTINGS.replace("</basic>", "</basc>").encode())
    write(t, "seed-truncated", SOUND_SETTINGS.encode()[:200])
    write(t, "seed-missing-sections",
          b"<settings><basic><comport>/dev/ttyUSB0</comport></basic></settings>")
    write(t, "seed-wrong-root", b"<?xml version='1.0'?><config><basic/></config>")
    write(t, "seed-bad-interval",
          b"<settings><basic><loginterval> 5s</loginterval><loginterval>-3</loginterval>"
          b"</basic><basic><unit>g</unit></basic><extended><a/></extended></settings>")
    write(t, "seed-extended-deep",
          b"<settings><basic/><extended><a><b><c>x &#x263a; y</c></b><d/></a>"
          b"<e>  spaced  </e><f><![CDATA[<raw> & text]]></f><!-- note --><?pi data?>"
          b"</extended></settings>")
    write(t, "seed-latin1", "<?xml version='1.0' encoding='ISO-8859-1'?><settings><basic>"
          "<unit>\u00b5g</unit></basic><extended/></settings>".encode("latin-1"))
    write(t, "seed-doctype", b"<?xml version='1.0'?><!DOCTYPE settings [<!ENTITY e 'kg'>]>"
          b"<settings><basic><unit>&e;</unit></basic><extended/></settings>")
    write(t, "seed-empty", b"")
    # The sound file up to its "extended" section, without the XML declaration.
    basic = SOUND_SETTINGS.split("\n", 1)[1].split("<extended>")[0].encode()

    def chain(levels):
        return b"<a>" * levels + b"deep" + b"</a>" * levels

    # Nesting at the reader's limit and one level past it.
    for levels in (256, 257):
        write(t, "seed-extended-%d-levels" % levels,
              basic + b"<extended>" + chain(levels) + b"</extended></settings>")
    write(t, "seed-basic-deep", b"<settings><basic><unit>t" + chain(300) +
          b"</unit></basic><extended/></settings>")
    write(t, "seed-entity-undeclared", b"<!DOCTYPE settings SYSTEM 'kav.dtd'>" +
          basic.replace(b"<unit>t</unit>", b"<unit>&undefined;</unit>") +
          b"<extended><a>&other;</a></extended></settings>")
    write(t, "seed-entity-external", b"<!DOCTYPE settings [<!ENTITY host SYSTEM "
          b"'file:///etc/hostname'>]>" + basic + b"<extended><a>&host;</a></extended></settings>")


def feed():
    t = "feed_request_fuzz"
    SHOW, READ, DELETE, EXIT, WEIGHT = 0, 1, 2, 3, 0x04
    get = b"GET / HTTP/1.1\r\nHost: localhost:8112\r\n\r\n"
    body = b'{"weight": "12.5", "unit": "kg"}'
    post = (b"POST /data HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
            b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)
    write(t, "seed-get", bytes([SHOW]) + get)
    write(t, "seed-get-10", bytes([READ]) + b"GET /weights HTTP/1.0\r\n\r\n")
    weight = "12.5 \u00b5g \U0001F600 \"q\"\n".encode()
    write(t, "seed-get-weight", bytes([SHOW | WEIGHT, len(weight)]) + weight + get)
    write(t, "seed-get-exit", bytes([EXIT]) + get)
    write(t, "seed-post", bytes([SHOW]) + post)
    write(t, "seed-post-exit", bytes([EXIT]) + post)
    write(t, "seed-post-no-length", bytes([SHOW]) +
          b"POST / HTTP/1.1\r\nHost: localhost\r\n\r\n" + body)
    write(t, "seed-post-chunked", bytes([DELETE]) +
          b"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
          b"5\r\n{\"a\":\r\n3\r\n 1}\r\n0\r\n\r\n")
    write(t, "seed-post-not-json", bytes([SHOW]) +
          b"POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\n[1,2]")
    write(t, "seed-options", bytes([SHOW]) +
          b"OPTIONS / HTTP/1.1\r\nOrigin: http://example.org\r\n"
          b"Access-Control-Request-Method: POST\r\n\r\n")
    write(t, "seed-put", bytes([SHOW]) + b"PUT / HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}")
    write(t, "seed-delete-exit", bytes([EXIT]) + b"DELETE /x HTTP/1.1\r\n\r\n")


def compile_catalog(po_text, *options):
    with tempfile.TemporaryDirectory() as scratch:
        po = pathlib.Path(scratch) / "c.po"
        mo = pathlib.Path(scratch) / "c.mo"
        po.write_text(po_text, encoding="utf-8")
        subprocess.run(["msgfmt", *options, "-o", str(mo), str(po)], check=True)
        return mo.read_bytes()


GERMAN_PO = r'''msgid ""
msgstr ""
"Content-Type: text/plain; charset=UTF-8\n"
"Language: de\n"

msgid "Connect"
msgstr "Verbinden"

msgid "reading"
msgstr "lese"

msgid "<please choose>"
msgstr "<bitte wählen>"

msgid "wait "
msgstr "warte "
'''

PLURAL_PO = r'''msgid ""
msgstr ""
"Content-Type: text/plain; charset=UTF-8\n"
"Plural-Forms: nplurals=2; plural=(n != 1);\n"

msgctxt "menu"
msgid "Exit"
msgstr "Beenden"

msgid "dataset"
msgid_plural "datasets"
msgstr[0] "Datensatz"
msgstr[1] "Datensätze"

msgid "Port closed"
msgstr ""
'''


def catalog():
    t = "catalog_fuzz"
    german = compile_catalog(GERMAN_PO)
    plural = compile_catalog(PLURAL_PO)
    write(t, "seed-german.mo", german)
    write(t, "seed-plural.mo", plural)
    write(t, "seed-big-endian.mo", compile_catalog(GERMAN_PO, "--endianness=big"))
    write(t, "seed-header-only.mo", german[:28])
    write(t, "seed-truncated.mo", german[: len(german) // 2])
    # Big-endian magic with the little-endian rest: every offset reads as huge.
    write(t, "seed-swapped-magic.mo", bytes(reversed(german[:4])) + german[4:])
    # The string count raised far beyond the file.
    write(t, "seed-huge-count.mo", german[:8] + b"\xff\xff\xff\x0f" + german[12:])
    # The first original string's offset pointed past the end.
    garbled = bytearray(german)
    original_table = int.from_bytes(german[12:16], "little")
    garbled[original_table + 4:original_table + 8] = b"\xf0\xff\xff\xff"
    write(t, "seed-offset-past-end.mo", bytes(garbled))
    write(t, "seed-empty.mo", b"")


def mbap(pdu, unit=1, transaction=1, protocol=0, length=None):
    """A Modbus TCP frame: the header (its length counting unit and PDU), then the PDU."""
    length = len(pdu) + 1 if length is None else length
    return (transaction.to_bytes(2, "big") + protocol.to_bytes(2, "big") +
            length.to_bytes(2, "big") + bytes([unit]) + pdu)


def words(*values):
    return b"".join(value.to_bytes(2, "big") for value in values)


def modbus_request():
    t = "modbus_request_fuzz"
    # Byte 0 the server's unit id, byte 1 bit 0 commands allowed, bits 1-7 the piece size.
    unit1, commands, pieces3 = bytes([1]), 0x01, 3 << 1
    read_map = mbap(b"\x04" + words(0, 19))
    write_tare = mbap(b"\x06" + words(100, 1), transaction=2)
    write16_print = mbap(b"\x10" + words(100, 1) + b"\x02" + words(3), transaction=3)
    write(t, "seed-read-map", unit1 + bytes([0]) + read_map)
    write(t, "seed-read-holding-in-pieces",
          unit1 + bytes([pieces3]) + mbap(b"\x03" + words(0, 19)))
    write(t, "seed-write-tare", unit1 + bytes([commands]) + write_tare)
    write(t, "seed-write-tare-without-commands", unit1 + bytes([0]) + write_tare)
    write(t, "seed-write16-print", unit1 + bytes([commands | pieces3]) + write16_print)
    write(t, "seed-two-requests-and-a-half",
          unit1 + bytes([commands]) + read_map + write_tare + read_map[:9])
    write(t, "seed-other-unit", unit1 + bytes([commands]) + mbap(b"\x04" + words(0, 19), unit=7))
    write(t, "seed-unit-0", bytes([0, commands]) + mbap(b"\x06" + words(100, 2), unit=0))
    write(t, "seed-read-beyond-map", unit1 + bytes([0]) + mbap(b"\x04" + words(18, 2)))
    write(t, "seed-read-count-0", unit1 + bytes([0]) + mbap(b"\x03" + words(0, 0)))
    write(t, "seed-read-short", unit1 + bytes([0]) + mbap(b"\x03" + words(0)))
    write(t, "seed-write-and-read", unit1 + bytes([commands]) +
          mbap(b"\x17" + words(0, 2, 0, 1) + b"\x02" + words(7)))
    write(t, "seed-write16-wrong-count",
          unit1 + bytes([commands]) + mbap(b"\x10" + words(100, 2) + b"\x04" + words(1, 1)))
    write(t, "seed-broken-protocol", unit1 + bytes([0]) + read_map + mbap(b"\x04", protocol=1))
    write(t, "seed-broken-length", unit1 + bytes([0]) + mbap(b"", length=300))


if __name__ == "__main__":
    receive_engine()
    settings()
    feed()
    if (HERE.parent / "src" / "settings" / "mo_catalog.h").exists():
        catalog()
    modbus_request()
