#!/usr/bin/env bash
# check_module_symbols.sh PROGRAM MODULE: the program starts without WebKit,
# JavaScriptCore and libsoup, and the web engine module shows only its entry
# point and holds no copy of the desktop layer's stateful parts (main loop,
# diagnostics, responders), which it takes from the program.
set -u
program=$1
module=$2
status=0
if linked=$(ldd "$program" | grep -E 'webkit|javascriptcore|soup'); then
  echo "$program links the web engine's libraries:"
  echo "$linked"
  status=1
fi
exported=$(nm -D --defined-only "$module" | awk '$2 ~ /^[TWDV]$/ { print $3 }')
if [ "$exported" != "quillex_web_engine_start" ]; then
  echo "$module exports more than its entry point:"
  echo "$exported"
  status=1
fi
copies=$(nm -C --defined-only "$module" |
  grep -E ' quillex::platform::(diagnostic|set_diagnostic_sink|post_to_main|post_to_main_after|is_main_thread|run_on_main_and_wait|gui_ready|init_gui|SchemeResponder::|CallResponder::)' || true)
if [ -n "$copies" ]; then
  echo "$module holds its own copy of the program's desktop layer:"
  echo "$copies"
  status=1
fi
missing=$(comm -23 <(nm -D --undefined-only "$module" | awk '{ print $2 }' | grep quillex | sort) \
  <(nm -D --defined-only "$program" | awk '{ print $3 }' | sort))
if [ -n "$missing" ]; then
  echo "$program does not export what $module needs:"
  echo "$missing" | c++filt
  status=1
fi
[ $status -eq 0 ] && echo "web engine module: 1 entry point, no WebKit in the program"
exit $status
