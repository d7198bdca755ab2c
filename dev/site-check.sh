#!/usr/bin/env bash
# Looks at the built pkgdown site as a reader would: headless Chromium opens
# the home page, the reference index and the article and saves screenshots,
# then dev/site-links.R checks every internal link and image of the site.
#   dev/site-check.sh SITE_DIR SHOTS_DIR
set -euo pipefail
site=$(cd "$1" && pwd)
shots=$2
mkdir -p "$shots"
shots=$(cd "$shots" && pwd)
browser=$(command -v chromium || command -v chromium-browser || true)
[ -n "$browser" ] || { echo "site-check: chromium is not installed" >&2; exit 1; }

profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
fail=0
# page and window height: the article's is tall enough to show its figure
for entry in index.html:2400 reference/index.html:1400 articles/velmora.html:7200; do
  page=${entry%%:*}
  [ -f "$site/$page" ] || { echo "site-check: $page was not built" >&2; fail=1; continue; }
  shot="$shots/$(echo "${page%.html}" | tr / -).png"
  rm -f "$shot"
  timeout 120 "$browser" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$profile" --hide-scrollbars --window-size=1280,${entry##*:} \
    --screenshot="$shot" "file://$site/$page" > "$shots/chromium.log" 2>&1 || true
  if [ -s "$shot" ]; then
    echo "site-check: $page -> $shot ($(stat -c %s "$shot") bytes)"
  else
    echo "site-check: no screenshot of $page" >&2
    cat "$shots/chromium.log" >&2
    fail=1
  fi
done
Rscript "$(dirname "$0")/site-links.R" "$site" || fail=1
exit "$fail"
