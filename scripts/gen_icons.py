#!/usr/bin/env python3
"""Builds Tolvex's icon fonts: every icon slot's glyph at the slot's code point (U+E000-U+E08B).

  gen_icons.py builtin OUT_DIR
      writes VxIconsBase.ttf (the built-in fallback of every slot), VxIconsSF.ttf and
      VxIconsMaterial.ttf, the fonts of the two built-in templates.
  gen_icons.py template {sf,material,base} OUT_DIR
      writes VxUser.ttf and slots.json: an icon template a user can zip and import.
  gen_icons.py check
      lists slots whose source glyph is missing from the installed icon fonts.
  gen_icons.py catalogue OUT_FILE
      writes the slot catalogue the icon studio reads (assets/icons/plantilla.json): each slot's
      SF Symbols and Material Symbols names.
  gen_icons.py {sf,material}
      the icon studio's build of a built-in template: the template's font with the SVG drawings
      of assets/icons/sf (or assets/icons/material) in place of the Debian glyph of their slots,
      written to assets/icons/fonts/VxIconsSF.ttf (or VxIconsMaterial.ttf); the next build of
      Tolvex embeds it instead of the generated one.
  gen_icons.py user SVG_DIR OUT_DIR
      the icon studio's build of a custom template: VxUser.ttf and slots.json in OUT_DIR from the
      drawings "<slot>.svg" in SVG_DIR (other files there are listed and skipped).

A drawing is an SVG of filled shapes (path, rect, circle, ellipse, polygon, polyline, line) in
its viewBox, which is fitted to the em square; strokes are not turned into outlines.

Sources: Debian's fonts-materialdesignicons-webfont (Material Design Icons, the outlined look of
the base set and "sf") and fonts-material-design-icons-iconfont (Google's Material Icons, the
"material" template). Needs python3-fonttools.
"""
import json
import os
import re
import sys

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Debian's python3-fonttools serves /usr/bin/python3; another python3 may come first on PATH.
SYSTEM_PYTHON = "/usr/bin/python3"

MDI_DIR = "/usr/share/fonts-materialdesignicons-webfont"
MDI_TTF = "/usr/share/fonts/truetype/materialdesignicons-webfont/materialdesignicons-webfont.ttf"
MI_DIR = "/usr/share/fonts-material-design-icons-iconfont"
MI_TTF = "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"

# The 123 base slots, in code-unit order of their names: U+E000 upwards.
BASE_SLOTS = """add antenna_radiowaves_left_right arrow_2_circlepath arrow_2_squarepath arrow_branch
arrow_clockwise arrow_counterclockwise arrow_down_circle arrow_down_circle_fill arrow_down_doc arrow_merge
arrow_right_arrow_left arrow_right_arrow_left_square arrow_up_arrow_down_circle arrow_up_circle
arrow_up_circle_fill arrow_up_doc arrow_up_right_square arrow_uturn_left bolt bolt_fill book bookmark
briefcase checkmark checkmark_circle checkmark_circle_fill checkmark_seal checkmark_seal_fill
checkmark_square_fill chevron_down chevron_down_square chevron_left_slash_chevron_right chevron_right
chevron_right_square chevron_up circle circle_fill circle_grid_hex circle_lefthalf_fill clock clock_fill
cloud cloud_download cube_box doc doc_fill doc_on_clipboard doc_on_doc doc_on_doc_fill doc_text
doc_text_search dot_radiowaves_left_right ellipsis ellipsis_vertical exclamationmark_circle
exclamationmark_shield_fill exclamationmark_triangle exclamationmark_triangle_fill eye eye_slash floppy_disk
folder folder_badge_minus folder_badge_plus folder_fill folder_open gauge gear_alt globe info_circle
info_circle_fill keyboard layers_alt link lock lock_fill lock_shield lock_shield_fill lock_slash_fill minus
moon paintbrush paperclip paperplane paperplane_fill pencil pencil_outline photo pin_fill play_circle
play_fill plus rectangle_split_3x1 rectangle_split_3x3 refresh search shield sidebar_left
slider_horizontal_3 sparkles square square_grid_2x2 square_list square_on_square square_split_1x2
square_split_2x1 square_stack_3d_up stop_fill sun_max text_alignleft text_bubble text_bubble_fill textformat
timer trash tray tray_arrow_down tray_arrow_up xmark xmark_circle xmark_circle_fill xmark_octagon_fill""".split()

LATER_SLOTS = """accion_ia codegen coleccion color_personalizado conexion_cifrada exportar_resultados
filtrar_respuesta guardar_borrador paste saving servidor_mock shelve terminal ver_diff panel_colecciones
flujos arrow_uturn_right""".split()

SLOTS = {name: 0xE000 + i for i, name in enumerate(BASE_SLOTS + LATER_SLOTS)}

# slot: (Material Design Icons name, Material Icons name)
ART = {
    "add": ("plus", "add"),
    "antenna_radiowaves_left_right": ("access-point", "cell_tower"),
    "arrow_2_circlepath": ("sync", "sync"),
    "arrow_2_squarepath": ("repeat", "repeat"),
    "arrow_branch": ("source-branch", "call_split"),
    "arrow_clockwise": ("refresh", "refresh"),
    "arrow_counterclockwise": ("backup-restore", "restart_alt"),
    "arrow_down_circle": ("arrow-down-bold-circle-outline", "expand_circle_down"),
    "arrow_down_circle_fill": ("arrow-down-bold-circle", "arrow_circle_down"),
    "arrow_down_doc": ("file-import", "file_download"),
    "arrow_merge": ("source-merge", "merge_type"),
    "arrow_right_arrow_left": ("swap-horizontal", "swap_horiz"),
    "arrow_right_arrow_left_square": ("swap-vertical", "swap_horizontal_circle"),
    "arrow_up_arrow_down_circle": ("swap-vertical", "swap_vertical_circle"),
    "arrow_up_circle": ("arrow-up-bold-circle-outline", "arrow_circle_up"),
    "arrow_up_circle_fill": ("arrow-up-bold-circle", "arrow_circle_up"),
    "arrow_up_doc": ("file-export", "file_upload"),
    "arrow_up_right_square": ("open-in-new", "open_in_new"),
    "arrow_uturn_left": ("undo", "undo"),
    "bolt": ("flash-auto", "bolt"),
    "bolt_fill": ("flash", "flash_on"),
    "book": ("book-open-variant", "menu_book"),
    "bookmark": ("bookmark-outline", "bookmark_border"),
    "briefcase": ("briefcase", "work_outline"),
    "checkmark": ("check", "check"),
    "checkmark_circle": ("check-circle-outline", "check_circle_outline"),
    "checkmark_circle_fill": ("check-circle", "check_circle"),
    "checkmark_seal": ("seal", "verified"),
    "checkmark_seal_fill": ("certificate", "verified"),
    "checkmark_square_fill": ("checkbox-marked", "check_box"),
    "chevron_down": ("chevron-down", "expand_more"),
    "chevron_down_square": ("arrow-down-drop-circle-outline", "arrow_drop_down_circle"),
    "chevron_left_slash_chevron_right": ("code-tags", "code"),
    "chevron_right": ("chevron-right", "chevron_right"),
    "chevron_right_square": ("arrow-right-drop-circle-outline", "arrow_right"),
    "chevron_up": ("chevron-up", "expand_less"),
    "circle": ("checkbox-blank-circle-outline", "radio_button_unchecked"),
    "circle_fill": ("checkbox-blank-circle", "circle"),
    "circle_grid_hex": ("hexagon-outline", "hive"),
    "circle_lefthalf_fill": ("contrast-circle", "contrast"),
    "clock": ("clock", "schedule"),
    "clock_fill": ("clock-fast", "watch_later"),
    "cloud": ("cloud-outline", "cloud_queue"),
    "cloud_download": ("cloud-download", "cloud_download"),
    "cube_box": ("cube-outline", "inventory_2"),
    "doc": ("file-outline", "insert_drive_file"),
    "doc_fill": ("file", "description"),
    "doc_on_clipboard": ("clipboard-outline", "content_paste"),
    "doc_on_doc": ("content-copy", "content_copy"),
    "doc_on_doc_fill": ("content-duplicate", "file_copy"),
    "doc_text": ("file-document", "article"),
    "doc_text_search": ("file-find", "find_in_page"),
    "dot_radiowaves_left_right": ("wifi", "sensors"),
    "ellipsis": ("dots-horizontal", "more_horiz"),
    "ellipsis_vertical": ("dots-vertical", "more_vert"),
    "exclamationmark_circle": ("alert-circle-outline", "error_outline"),
    "exclamationmark_shield_fill": ("shield", "gpp_maybe"),
    "exclamationmark_triangle": ("alert-outline", "report_problem"),
    "exclamationmark_triangle_fill": ("alert", "warning"),
    "eye": ("eye", "visibility"),
    "eye_slash": ("eye-off", "visibility_off"),
    "floppy_disk": ("content-save", "save"),
    "folder": ("folder-outline", "folder_open"),
    "folder_badge_minus": ("folder-remove", "folder_delete"),
    "folder_badge_plus": ("folder-plus", "create_new_folder"),
    "folder_fill": ("folder", "folder"),
    "folder_open": ("folder-move", "folder_open"),
    "gauge": ("speedometer", "speed"),
    "gear_alt": ("settings", "settings"),
    "globe": ("earth", "public"),
    "info_circle": ("information-outline", "info_outline"),
    "info_circle_fill": ("information", "info"),
    "keyboard": ("keyboard", "keyboard"),
    "layers_alt": ("layers", "layers"),
    "link": ("link-variant", "link"),
    "lock": ("lock-outline", "lock_outline"),
    "lock_fill": ("lock", "lock"),
    "lock_shield": ("shield-outline", "security"),
    "lock_shield_fill": ("security", "admin_panel_settings"),
    "lock_slash_fill": ("lock-open", "no_encryption"),
    "minus": ("minus", "remove"),
    "moon": ("weather-night", "dark_mode"),
    "paintbrush": ("brush", "brush"),
    "paperclip": ("paperclip", "attach_file"),
    "paperplane": ("send", "send"),
    "paperplane_fill": ("send", "send"),
    "pencil": ("pencil", "edit"),
    "pencil_outline": ("pencil-box-outline", "edit_note"),
    "photo": ("image", "image"),
    "pin_fill": ("pin", "push_pin"),
    "play_circle": ("play-circle-outline", "play_circle_outline"),
    "play_fill": ("play", "play_arrow"),
    "plus": ("plus", "add"),
    "rectangle_split_3x1": ("view-column", "view_column"),
    "rectangle_split_3x3": ("view-module", "view_module"),
    "refresh": ("refresh", "refresh"),
    "search": ("magnify", "search"),
    "shield": ("shield-outline", "shield"),
    "sidebar_left": ("border-left", "view_sidebar"),
    "slider_horizontal_3": ("tune", "tune"),
    "sparkles": ("auto-fix", "auto_awesome"),
    "square": ("checkbox-blank-outline", "check_box_outline_blank"),
    "square_grid_2x2": ("view-grid", "grid_view"),
    "square_list": ("format-list-bulleted", "list_alt"),
    "square_on_square": ("checkbox-multiple-blank-outline", "filter_none"),
    "square_split_1x2": ("border-horizontal", "view_agenda"),
    "square_split_2x1": ("border-vertical", "vertical_split"),
    "square_stack_3d_up": ("arrange-bring-forward", "layers"),
    "stop_fill": ("stop", "stop"),
    "sun_max": ("white-balance-sunny", "light_mode"),
    "text_alignleft": ("format-align-left", "format_align_left"),
    "text_bubble": ("message-text-outline", "chat_bubble_outline"),
    "text_bubble_fill": ("message-text", "chat_bubble"),
    "textformat": ("format-text", "text_fields"),
    "timer": ("timer", "timer"),
    "trash": ("delete", "delete_outline"),
    "tray": ("inbox", "inbox"),
    "tray_arrow_down": ("download", "move_to_inbox"),
    "tray_arrow_up": ("upload", "outbox"),
    "xmark": ("close", "close"),
    "xmark_circle": ("close-circle-outline", "highlight_off"),
    "xmark_circle_fill": ("close-circle", "cancel"),
    "xmark_octagon_fill": ("close-octagon", "dangerous"),
    "accion_ia": ("auto-fix", "auto_fix_high"),
    "codegen": ("code-braces", "data_object"),
    "coleccion": ("package-variant", "inventory_2"),
    "color_personalizado": ("palette", "palette"),
    "conexion_cifrada": ("lock", "https"),
    "exportar_resultados": ("export", "file_download"),
    "filtrar_respuesta": ("filter-outline", "filter_alt"),
    "guardar_borrador": ("content-save-settings", "save_as"),
    "paste": ("content-paste", "content_paste"),
    "saving": ("dots-horizontal", "pending"),
    "servidor_mock": ("server", "dns"),
    "shelve": ("archive", "archive"),
    "terminal": ("console", "terminal"),
    "ver_diff": ("file-compare", "difference"),
    "panel_colecciones": ("package-variant-closed", "inventory"),
    "flujos": ("sitemap", "account_tree"),
    "arrow_uturn_right": ("redo", "redo"),
}

# Slots whose built-in fallback is the fallback of another slot.
ALTERNATIVE = {
    "accion_ia": "sparkles", "codegen": "chevron_left_slash_chevron_right", "coleccion": "cube_box",
    "color_personalizado": "slider_horizontal_3", "conexion_cifrada": "lock_fill",
    "exportar_resultados": "arrow_down_doc", "filtrar_respuesta": "slider_horizontal_3",
    "guardar_borrador": "tray_arrow_down", "paste": "doc_on_clipboard", "saving": "ellipsis",
    "servidor_mock": "antenna_radiowaves_left_right", "shelve": "tray_arrow_down",
    "terminal": "chevron_left_slash_chevron_right", "ver_diff": "eye", "panel_colecciones": "coleccion",
    "flujos": "arrow_branch",
}

SF_SLOTS = ["coleccion", "flujos", "play_fill", "rectangle_split_3x1", "rectangle_split_3x3",
            "square_split_1x2", "square_split_2x1", "terminal"]


def read_codepoints(scss, pattern):
    with open(scss, encoding="utf-8") as f:
        return {m.group(1): int(m.group(2), 16) for m in re.finditer(pattern, f.read())}


def mdi_codepoints():
    return read_codepoints(os.path.join(MDI_DIR, "scss/_variables.scss"), r'"([a-z0-9-]+)":\s*([0-9A-Fa-f]+)')


def mi_codepoints():
    return read_codepoints(os.path.join(MI_DIR, "scss/_variables.scss"), r'"([a-z0-9_]+)":\s*([0-9a-f]+)')


def base_source(slot):
    """The base set follows alternatives, so a slot's fallback is its alternative's fallback."""
    while slot in ALTERNATIVE:
        slot = ALTERNATIVE[slot]
    return ART[slot][0]


def plan(kind):
    """(source font, {code point: source code point}) for one of the fonts."""
    if kind == "base":
        cps = mdi_codepoints()
        return MDI_TTF, {SLOTS[s]: cps.get(base_source(s)) for s in SLOTS}
    if kind == "sf":
        cps = mdi_codepoints()
        return MDI_TTF, {SLOTS[s]: cps.get(ART[s][0]) for s in SF_SLOTS}
    if kind == "material":
        cps = mi_codepoints()
        return MI_TTF, {SLOTS[s]: cps.get(ART[s][1]) for s in SLOTS if s != "arrow_uturn_right"}
    raise SystemExit("unknown set " + kind)


def svg_glyph(path, upm, ascent):
    """The drawing of one SVG file as a TrueType glyph filling the em square (y up)."""
    from fontTools.misc import etree
    from fontTools.pens.cu2quPen import Cu2QuPen
    from fontTools.pens.recordingPen import RecordingPen
    from fontTools.pens.ttGlyphPen import TTGlyphPen
    from fontTools.svgLib import SVGPath

    with open(path, "rb") as f:
        data = f.read()
    try:
        root = etree.fromstring(data)
    except Exception as e:  # the XML parser's own error types differ between back ends
        raise ValueError("not an SVG file (%s)" % e)
    box = [float(v) for v in re.split(r"[\s,]+", root.get("viewBox", "").strip()) if v]
    if len(box) != 4:
        number = lambda v: float(re.sub(r"[a-z%]+$", "", v or "24") or 24)
        box = [0.0, 0.0, number(root.get("width")), number(root.get("height"))]
    x0, y0, w, h = box
    if w <= 0 or h <= 0:
        raise ValueError("empty viewBox")
    scale = upm / max(w, h)
    dx = (upm - w * scale) / 2
    dy = (upm - h * scale) / 2
    recording = RecordingPen()
    SVGPath.fromstring(data, transform=(scale, 0, 0, -scale, dx - x0 * scale, ascent - dy + y0 * scale)).draw(recording)
    if not recording.value:
        raise ValueError("no shapes to draw")
    pen = TTGlyphPen(None)
    recording.replay(Cu2QuPen(pen, max_err=upm / 1000.0))
    return pen.glyph()


def read_drawings(folder, upm, ascent):
    """({slot: glyph}, [messages]) for the files "<slot>.svg" of a folder."""
    glyphs, notes = {}, []
    if not os.path.isdir(folder):
        return glyphs, notes
    for name in sorted(os.listdir(folder)):
        base, ext = os.path.splitext(name)
        if ext.lower() != ".svg":
            continue
        if base not in SLOTS:
            notes.append("%s: skipped, no slot of that name" % name)
            continue
        try:
            glyphs[base] = svg_glyph(os.path.join(folder, name), upm, ascent)
        except Exception as e:
            notes.append("%s: skipped, %s" % (name, e))
    return glyphs, notes


def add_drawings(font, drawings):
    """Adds the drawn glyphs to a font; answers {code point: glyph name}."""
    glyf, hmtx = font["glyf"], font["hmtx"]
    advance = font["head"].unitsPerEm
    mapping = {}
    for slot, glyph in sorted(drawings.items()):
        name = "vx_" + slot
        glyph.recalcBounds(glyf)
        glyf[name] = glyph
        hmtx.metrics[name] = (advance, getattr(glyph, "xMin", 0))
        mapping[SLOTS[slot]] = name
    font.setGlyphOrder(list(glyf.glyphOrder))
    return mapping


def build_font(kind, family, out_path, drawings_dir=None):
    """Writes one font; answers (slots in it, slots drawn from SVG, messages)."""
    from fontTools import subset
    from fontTools.ttLib import TTFont

    src, mapping = plan(kind)
    missing = [hex(cp) for cp, scp in mapping.items() if scp is None]
    if missing:
        raise SystemExit("%s: no source glyph for %s" % (kind, ", ".join(missing)))
    font = TTFont(src)
    cmap = font.getBestCmap()
    glyph_of = {}
    for cp, scp in mapping.items():
        if scp not in cmap:
            raise SystemExit("%s: U+%04X missing in %s" % (kind, scp, src))
        glyph_of[cp] = cmap[scp]

    options = subset.Options()
    options.layout_features = []
    options.name_IDs = []
    options.notdef_outline = True
    options.glyph_names = True
    options.ignore_missing_glyphs = False
    subsetter = subset.Subsetter(options)
    subsetter.populate(glyphs=sorted(set(glyph_of.values())))
    subsetter.subset(font)

    for table in font["cmap"].tables:
        if table.isUnicode():
            table.cmap = dict(glyph_of)
    for tag in ("GSUB", "GPOS", "GDEF"):
        if tag in font:
            del font[tag]
    name = font["name"]
    name.names = []
    for nid, text in ((1, family), (2, "Regular"), (3, family), (4, family), (6, family)):
        name.setName(text, nid, 3, 1, 0x409)
        name.setName(text, nid, 1, 0, 0)
    drawn, notes = {}, []
    if drawings_dir:
        drawn, notes = read_drawings(drawings_dir, font["head"].unitsPerEm, font["hhea"].ascent)
        glyph_of.update(add_drawings(font, drawn))
        for table in font["cmap"].tables:
            if table.isUnicode():
                table.cmap = dict(glyph_of)
    font["post"].formatType = 3.0
    font.save(out_path)
    return sorted(s for s in SLOTS if SLOTS[s] in glyph_of), sorted(drawn), notes


def build_user_font(svg_dir, out_path):
    """VxUser.ttf from the drawings alone; answers (slots drawn, messages)."""
    from fontTools.fontBuilder import FontBuilder
    from fontTools.pens.ttGlyphPen import TTGlyphPen

    upm, ascent, descent = 1000, 875, -125
    drawn, notes = read_drawings(svg_dir, upm, ascent)
    if not drawn:
        return [], notes
    notdef = TTGlyphPen(None)
    order = [".notdef"] + ["vx_" + s for s in sorted(drawn)]
    glyphs = {".notdef": notdef.glyph()}
    glyphs.update(("vx_" + s, g) for s, g in drawn.items())
    fb = FontBuilder(upm, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({SLOTS[s]: "vx_" + s for s in drawn})
    fb.setupGlyf(glyphs)
    glyf = fb.font["glyf"]
    fb.setupHorizontalMetrics({n: (upm, getattr(glyf[n], "xMin", 0)) for n in order})
    fb.setupHorizontalHeader(ascent=ascent, descent=descent)
    fb.setupNameTable({"familyName": "VxUser", "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=ascent, sTypoDescender=descent, usWinAscent=ascent, usWinDescent=-descent)
    fb.setupPost()
    os.makedirs(os.path.dirname(out_path) or ".", exist_ok=True)
    fb.save(out_path)
    return sorted(drawn), notes


def ensure_fonttools(argv):
    try:
        import fontTools  # noqa: F401
    except ImportError:
        if os.path.realpath(sys.executable) != os.path.realpath(SYSTEM_PYTHON) and os.path.exists(SYSTEM_PYTHON):
            os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON, os.path.abspath(argv[0])] + argv[1:])
        raise SystemExit("python3-fonttools is needed: apt-get install python3-fonttools")
    # The Debian fonts' small table quirks are not the user's concern.
    import logging
    logging.getLogger("fontTools").setLevel(logging.ERROR)


def write_slots(out, slots):
    with open(os.path.join(out, "slots.json"), "w", encoding="utf-8") as f:
        json.dump(slots, f, indent=2)
        f.write("\n")


def main(argv):
    if len(argv) >= 2 and argv[1] == "check":
        bad = 0
        for kind in ("base", "sf", "material"):
            _, mapping = plan(kind)
            for cp, scp in mapping.items():
                if scp is None:
                    slot = next(s for s in SLOTS if SLOTS[s] == cp)
                    print("%s: %s (U+%04X) has no source glyph" % (kind, slot, cp))
                    bad += 1
        return 1 if bad else 0
    if len(argv) == 3 and argv[1] == "catalogue":
        slots = {}
        for slot in sorted(SLOTS):
            mdi, material = ART[slot]
            slots[slot] = {"sf": slot.replace("_", "."), "material": material, "que": mdi, "px": "", "donde": []}
        with open(argv[2], "w", encoding="utf-8") as f:
            json.dump({"slots": slots}, f, indent=2, ensure_ascii=False)
            f.write("\n")
        return 0
    if len(argv) >= 2 and argv[1] in ("builtin", "template", "sf", "material", "user"):
        ensure_fonttools(argv)
    if len(argv) == 3 and argv[1] == "builtin":
        out = argv[2]
        os.makedirs(out, exist_ok=True)
        build_font("base", "VxIconsBase", os.path.join(out, "VxIconsBase.ttf"))
        build_font("sf", "VxIconsSF", os.path.join(out, "VxIconsSF.ttf"))
        build_font("material", "VxIconsMaterial", os.path.join(out, "VxIconsMaterial.ttf"))
        return 0
    if len(argv) == 4 and argv[1] == "template":
        out = argv[3]
        os.makedirs(out, exist_ok=True)
        slots, _, _ = build_font(argv[2], "VxUser", os.path.join(out, "VxUser.ttf"))
        write_slots(out, slots)
        return 0
    if len(argv) == 2 and argv[1] in ("sf", "material"):
        family = "VxIconsSF" if argv[1] == "sf" else "VxIconsMaterial"
        out = os.path.join(REPO, "assets", "icons", "fonts")
        os.makedirs(out, exist_ok=True)
        path = os.path.join(out, family + ".ttf")
        slots, drawn, notes = build_font(argv[1], family, path, os.path.join(REPO, "assets", "icons", argv[1]))
        for note in notes:
            print(note)
        print("%s: %d slots, %d from SVG drawings -> %s" % (family, len(slots), len(drawn), path))
        return 0
    if len(argv) == 4 and argv[1] == "user":
        svg_dir, out = argv[2], argv[3]
        slots, notes = build_user_font(svg_dir, os.path.join(out, "VxUser.ttf")) if os.path.isdir(svg_dir) else ([], [])
        for note in notes:
            print(note)
        if not slots:
            print("no SVG drawing named after a slot in %s" % svg_dir, file=sys.stderr)
            return 1
        write_slots(out, slots)
        print("VxUser.ttf: %d slots (%s) -> %s" % (len(slots), ", ".join(slots), out))
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
