#!/usr/bin/env bash
# Headless test environment: Xvfb display and a private PulseAudio with a
# null sink "vyr_out" (and its monitor as a capture source), reached by
# PortAudio through ALSA's pulse plugin as "vyr_main" and "vyr_loop_in".
# Source this file, then call vyr_test_env_start / vyr_test_env_stop.

vyr_test_env_start() {
  VYR_ENV_DIR=$(mktemp -d /tmp/vyr-env-XXXXXX)
  export VYR_ENV_DIR

  if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
    # The server picks a free display itself and writes its number once it
    # listens: two runs started together never share one.
    Xvfb -displayfd 3 -screen 0 1600x900x24 -nolisten tcp >"$VYR_ENV_DIR/xvfb.log" 2>&1 3>"$VYR_ENV_DIR/display" &
    VYR_XVFB_PID=$!
    for _ in $(seq 1 200); do [ -s "$VYR_ENV_DIR/display" ] && break; sleep 0.05; done
    export DISPLAY=":$(tr -d '[:space:]' <"$VYR_ENV_DIR/display")"
  fi

  if command -v pulseaudio >/dev/null; then
    export XDG_RUNTIME_DIR="$VYR_ENV_DIR/run"
    mkdir -p "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
    export HOME_SAVED="${HOME:-}"
    pulseaudio --daemonize=yes -n --exit-idle-time=-1 --system=false \
      --log-target="file:$XDG_RUNTIME_DIR/pulse.log" \
      -L module-native-protocol-unix \
      -L "module-null-sink sink_name=vyr_out rate=48000 channels=2" \
      -L "module-null-source source_name=vyr_in rate=48000 channels=2" >/dev/null 2>&1 || true
    local ok=0
    for _ in $(seq 1 100); do pactl info >/dev/null 2>&1 && { ok=1; break; }; sleep 0.05; done
    if [ $ok = 1 ]; then
      # A stream kept open stops every new stream from stalling at its start.
      pacat -p -d vyr_out --latency-msec=10 --format=s16le --rate=48000 --channels=2 </dev/zero &
      VYR_PACAT_PID=$!
      for _ in $(seq 1 100); do [ -n "$(pactl list short sink-inputs 2>/dev/null)" ] && break; sleep 0.05; done
      sleep 2.1
      cat >"$VYR_ENV_DIR/asoundrc" <<'ASOUND'
pcm.vyr_main { type pulse; device "vyr_out" }
pcm.vyr_loop_in { type pulse; device "vyr_out.monitor" }
pcm.!default { type pulse }
ctl.!default { type pulse }
ASOUND
      export ALSA_CONFIG_PATH="/usr/share/alsa/alsa.conf"
      export VYR_TEST_ASOUNDRC="$VYR_ENV_DIR/asoundrc"
      export VYR_TEST_PULSE=1
    else
      echo "test-env: PulseAudio did not start; tests that need a paced device are skipped" >&2
    fi
  fi
}

vyr_test_env_stop() {
  [ -n "${VYR_PACAT_PID:-}" ] && kill "$VYR_PACAT_PID" 2>/dev/null || true
  command -v pulseaudio >/dev/null && pulseaudio --kill 2>/dev/null || true
  [ -n "${VYR_XVFB_PID:-}" ] && kill "$VYR_XVFB_PID" 2>/dev/null || true
  [ -n "${VYR_ENV_DIR:-}" ] && rm -rf "$VYR_ENV_DIR" || true
}
