# Shared by the scripts that run the program under X (source it).

# Starts Xvfb on a free display; sets XVFB_PID and exports DISPLAY. Its log goes to $1/xvfb.log.
start_xvfb() {
  local work=$1
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" 2>"$work/xvfb.log" &
  XVFB_PID=$!
  for _ in $(seq 50); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  [ -s "$work/display" ] || { cat "$work/xvfb.log"; return 1; }
  export DISPLAY=:$(head -n 1 "$work/display")
}
