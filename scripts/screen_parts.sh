# What a screenshot of the window shows, read by its colours; sourced by scripts/run-headless.sh
# and by the road tests (tests/roads/road_lib.sh). Needs ImageMagick's convert.

# Connected parts of one colour in a screenshot: one "WIDTH HEIGHT X Y AREA" line per part of at
# least 20 pixels (AREA: how many pixels it has). FUZZ is how far a pixel may be from COLOUR
# (anti-aliasing, blending).
colour_parts() {  # colour_parts PNG COLOUR [FUZZ]
  # GNOME's screenshots carry an alpha channel, which would name every colour srgba(...).
  convert "$1" -alpha off -fuzz "${3:-12%}" -fill black +opaque "$2" -fill white -opaque "$2" \
    -define connected-components:verbose=true -connected-components 8 null: 2>/dev/null |
    awk '$NF == "srgb(255,255,255)" && $3 + 0 >= 20 { split($2, g, /[x+]/); print g[1], g[2], g[3], g[4], $4 }'
}

# The CLI's page sets its content on a pure white card some 500 pixels across; the waiting
# room and the failure screen have no white at all (their paper is #faf9f7). The card is white
# all over: the thin white ring of the frame GTK draws around a window with a header bar on
# a bare X server spans as much but covers a fraction of it.
shows_cli_page() { colour_parts "$1" '#ffffff' 0 | awk '$1 >= 300 && $2 >= 300 && $5 >= 45000 { found = 1 } END { exit !found }'; }
