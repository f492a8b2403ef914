#!/usr/bin/env bash
# ocr_accuracy.sh BUILD_DIR: word accuracy of `quillex-cli ocr` against the
# `tesseract` program (its default page layout, as users run it) on
# screenshot-like images drawn here with ImageMagick: a light window on a
# dark desktop, a light card inside a dark surround, a dark theme, small UI
# fonts, text across the middle of a full-HD screen, a 1440p screen, lines
# of a 4K screen lying where it is cut into bands, and text across the tile
# border of a screen wider than 4K (with an address longer than the tiles'
# overlap). Word accuracy is the share of the drawn words (as a multiset)
# found among the words read. Prints both and their ratio per image; fails
# when ours is below the program's on any image.
set -u
build=${1:-build}
cli="$build/bin/quillex-cli"
if [ ! -x "$cli" ]; then
  echo "ocr_accuracy: $cli is not built" >&2
  exit 1
fi
for program in convert tesseract; do
  if ! command -v "$program" >/dev/null 2>&1; then
    echo "ocr_accuracy: $program is missing (scripts/install-deps installs it)" >&2
    exit 1
  fi
done

work=$(mktemp -d /tmp/quillex-ocr-accuracy.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data"
export XDG_DATA_HOME="$work/data"

# scene NAME WxH BACKGROUND reads its drawing from standard input, one item a
# line: "rect X0 Y0 X1 Y1 COLOUR" or "text X BASELINE SIZE COLOUR WORDS...".
# Writes NAME.png and NAME.txt (the drawn words).
scene() {
  local name=$1 size=$2 background=$3
  local args=(-size "$size" "xc:$background" -font DejaVu-Sans)
  : >"$work/$name.txt"
  local kind a b c d rest
  while read -r kind a b c d rest; do
    case $kind in
      rect) args+=(-fill "$rest" -draw "rectangle $a,$b,$c,$d") ;;
      text)
        args+=(-fill "$d" -pointsize "$c" -annotate "+$a+$b" "$rest")
        echo "$rest" >>"$work/$name.txt"
        ;;
    esac
  done
  convert "${args[@]}" -depth 8 "$work/$name.png"
}

scene light_window 1920x1080 '#2e3440' <<'S'
text 40 60 13 #eceff4 Documents
text 40 160 13 #eceff4 Downloads
text 40 260 13 #eceff4 Pictures
rect 300 120 1500 900 #ffffff
rect 300 120 1500 156 #e5e5e5
text 330 145 15 #222222 Quarterly report - Text Editor
text 320 185 14 #333333 File Edit View Search Tools Help
text 340 250 18 #111111 Dear Alice, please find the figures for March attached below.
text 340 290 18 #111111 Contact alice@example.com or call +1 555 123 4567 today.
text 340 330 18 #111111 The invoice number is 2024-0815 and payment is due Friday.
text 340 370 18 #111111 Revenue grew by twelve percent across every region this quarter.
rect 340 420 1460 600 #f4f6f8
text 360 460 16 #202020 Summary of open items for the review meeting
text 360 500 16 #202020 Update the onboarding guide and send it to the team
text 360 540 16 #202020 Schedule the security audit before the end of April
text 360 580 16 #202020 Archive the old project folders on the shared drive
text 340 960 16 #d8dee9 Notifications are paused until tomorrow morning
rect 0 1040 1920 1080 #3b4252
text 20 1066 14 #eceff4 Activities Firefox Terminal Files Settings
text 1700 1066 14 #eceff4 Mon 09:41
S

scene light_card 1920x1080 '#3c3c3c' <<'S'
rect 700 400 1340 560 #ffffff
text 720 450 24 #000000 Contact alice@example.com today
text 720 500 18 #333333 Your download has finished
text 720 540 14 #555555 Open folder or dismiss
text 60 1000 14 #dddddd Trash
S

scene dark_theme 1920x1080 '#1e1e1e' <<'S'
rect 0 0 260 1080 #252526
text 20 40 13 #cccccc EXPLORER
text 30 80 13 #cccccc src
text 30 110 13 #cccccc main.cpp
text 30 140 13 #cccccc parser.cpp
text 30 170 13 #cccccc README.md
rect 260 0 1920 36 #2d2d2d
text 280 24 13 #ffffff main.cpp parser.cpp
text 300 90 16 #d4d4d4 int main(int argc, char** argv) {
text 300 120 16 #d4d4d4 std::string name = read_config(path);
text 300 150 16 #6a9955 // print a greeting for every user in the list
text 300 180 16 #d4d4d4 for (const auto& user : users) greet(user);
text 300 210 16 #ce9178 "Connection refused by remote host"
text 300 240 16 #d4d4d4 return exit_code;
rect 260 700 1920 1054 #181818
text 280 730 13 #cccccc PROBLEMS OUTPUT TERMINAL
text 280 770 14 #cccccc build finished with two warnings in parser.cpp
text 280 800 14 #cccccc tests passed: 48 failed: 0 skipped: 3
rect 0 1054 1920 1080 #007acc
text 20 1072 12 #ffffff main branch Ln 12, Col 40 UTF-8
S

scene small_fonts 1280x800 '#f0f0f0' <<'S'
rect 0 0 1280 30 #dcdcdc
text 12 20 12 #000000 Settings - Network and Internet
text 30 70 12 #202020 Wireless network
text 30 95 11 #404040 Connected to Office guest network
text 30 130 12 #202020 Proxy server
text 30 155 11 #404040 Use a proxy server for your connection
text 30 190 12 #202020 Data usage
text 30 215 11 #404040 Show how much data each application uses
text 30 250 12 #202020 Airplane mode
text 30 275 11 #404040 Turn off all wireless communication
text 640 70 12 #202020 Related settings
text 640 95 11 #0066cc Change adapter options
text 640 120 11 #0066cc Sharing options
text 640 145 11 #0066cc Windows firewall
rect 600 400 1200 700 #ffffff
text 620 430 11 #333333 Username
text 620 455 11 #333333 Password
text 620 490 11 #888888 Remember me on this computer
text 1100 680 11 #333333 Cancel
S

scene screen_middle 1920x1080 '#ffffff' <<'S'
text 820 500 22 #222222 Send the signed contract to legal@example.com before noon
text 860 540 20 #222222 Call +1 555 123 4567 for the front desk
text 700 966 20 #222222 Meeting notes were shared with the whole department
text 880 900 18 #222222 Visit www.example.com for more information
text 850 1030 18 #333333 Backup completed at midnight without errors
text 100 966 18 #333333 Left column entry across the row border
text 1300 958 18 #333333 Right column entry also crossing it
S

scene wide_tiles 2560x1440 '#fafafa' <<'S'
text 1700 300 20 #222222 The shared calendar lists every holiday of the year
text 1760 700 18 #222222 Print the boarding pass before you leave
text 1650 1100 22 #222222 Storage is almost full on this device
text 1600 900 28 #222222 Contact alice.longname@example-company.com today
text 400 1300 18 #222222 Left side text far from any border
S

# Four bands of 540 rows: each of their even cuts falls inside a line.
scene band_cuts 3840x2160 '#f4f4f4' <<'S'
rect 0 0 3839 60 #2b2b2b
text 40 42 28 #e0e0e0 Activities Files Terminal Settings
text 200 552 36 #222222 The quarterly budget review moves to Thursday afternoon
text 2100 548 30 #222222 Parking permits renew at the front desk
text 300 1094 40 #222222 Contact alice.longname@example-company.com for the keys
text 900 1632 32 #222222 Release notes for version four are now online
text 2400 1900 24 #333333 Battery saver turns on below twenty percent
S

# Columns [0, 4096) and [3840, 4600), their keep ranges meeting at 3968.
scene wide_border 4600x900 '#fafafa' <<'S'
text 3560 300 26 #222222 Contact alice.longname@example-company.com today
text 3500 600 22 #222222 The shared calendar lists every holiday of the year
S

status=0
printf '%-14s %9s %9s %6s\n' image ours tesseract ratio
for png in "$work"/*.png; do
  name=$(basename "$png" .png)
  if ! "$cli" ocr "$png" >"$work/$name.ours" 2>"$work/err"; then
    echo "ocr_accuracy: quillex-cli ocr $name failed: $(cat "$work/err")" >&2
    status=1
    continue
  fi
  # One thread: the program's default thread team only slows down on a busy
  # machine, and the words it reads are the same.
  OMP_THREAD_LIMIT=1 tesseract "$png" - >"$work/$name.theirs" 2>/dev/null || {
    echo "ocr_accuracy: tesseract failed on $name" >&2
    status=1
    continue
  }
  line=$(awk -v name="$name" '
    FILENAME ~ /\.txt$/ { for (i = 1; i <= NF; i++) { want[$i]++; total++ } next }
    FILENAME ~ /\.ours$/ { for (i = 1; i <= NF; i++) ours[$i]++; next }
    { for (i = 1; i <= NF; i++) theirs[$i]++ }
    END {
      for (w in want) {
        a += ours[w] < want[w] ? ours[w] : want[w]
        b += theirs[w] < want[w] ? theirs[w] : want[w]
      }
      a /= total; b /= total
      ratio = (b > 0) ? sprintf("%.2f", a / b) : "-"
      printf "%-14s %9.3f %9.3f %6s %s\n", name, a, b, ratio, ((a < b) ? "below" : "")
    }' "$work/$name.txt" "$work/$name.ours" "$work/$name.theirs")
  echo "$line"
  case $line in *below) status=1 ;; esac
done
if [ $status -ne 0 ]; then
  echo "ocr_accuracy: our word accuracy is below the tesseract program's on some image" >&2
fi
exit $status
