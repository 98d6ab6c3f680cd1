#!/bin/sh
# Runs a window test (with its arguments) under a display: the current one, else xvfb-run;
# exits 77 (skipped) when neither exists.
test_bin=$1
shift
if [ -n "$DISPLAY" ] && [ -z "$QUARN_FORCE_XVFB" ]; then
  exec "$test_bin" "$@"
fi
if command -v xvfb-run >/dev/null 2>&1; then
  # -noreset: without it the server resets whenever its last client leaves (a program the
  # test started has ended), and a client connecting during the reset is refused.
  exec xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" "$test_bin" "$@"
fi
echo "SKIPPED: no display and no xvfb-run; the window test needs an X server"
exit 77
