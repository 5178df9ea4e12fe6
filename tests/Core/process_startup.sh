#!/usr/bin/env bash
# Runs the built program as a user would and checks how it starts and ends.
# Usage: process_startup.sh BIN_DIR TEST_BIN_DIR CASE
set -uo pipefail

# Each run gets a display of its own, so keys and windows of tests running beside it never mix.
if [ -z "${TOVEL_PRIVATE_DISPLAY:-}" ] && [ -n "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  export TOVEL_PRIVATE_DISPLAY=1
  exec xvfb-run -n $((200 + $$ % 20000)) -s "-screen 0 1280x720x24" bash "$0" "$@"
fi

# The subject here is how the process starts and ends; the GL driver's own leaks are not.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"

bin=$1
testbin=$2
case_name=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$bin"/. "$work/"
cp "$testbin/TovelQuickExit" "$work/" 2>/dev/null || true
export TOVEL_MESSAGEBOX=stderr

fail() { echo "FAIL: $*"; echo "--- stderr ---"; cat "$work/stderr.txt" 2>/dev/null; exit 1; }

# Starts the program in the background; sets $pid.
start() {
  local dir=$1; shift
  (cd "$dir" && exec "$@") 2>"$work/stderr.txt" &
  pid=$!
}

# Waits for the program to end; sets $status. Kills it after the limit (SDL ignores SIGTERM).
wait_exit() {
  local limit=${1:-90}
  local i
  for ((i = 0; i < limit * 10; i++)); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid"; status=$?
      return 0
    fi
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  fail "the program did not end within ${limit}s"
}

# The program's visible window; sets $wid.
find_window() {
  local i
  local deadline=$((SECONDS + 150))
  while [ "$SECONDS" -lt "$deadline" ]; do
    wid=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
    [ -n "$wid" ] && return 0
    kill -0 "$pid" 2>/dev/null || fail "the program ended before showing its window"
    sleep 0.1
  done
  kill -9 "$pid"
  fail "no window appeared"
}

need_display() { [ -n "${DISPLAY:-}" ] || { echo "SKIP: no display"; exit 0; }; }

expect_in_stderr() {
  grep -qF -- "$1" "$work/stderr.txt" || fail "stderr lacks: $1"
}

case "$case_name" in
  close-button)
    need_display
    start "$work" ./Flipdisc+
    find_window
    "$testbin/tovel_wm_delete" "$wid"
    wait_exit
    [ "$status" -eq 0 ] || fail "status $status, expected 0"
    expect_in_stderr "System::Update() : ExitEvent CloseButton"
    ;;
  escape-key)
    need_display
    start "$work" ./Flipdisc+
    find_window
    xdotool key --window "$wid" Escape
    wait_exit
    [ "$status" -eq 0 ] || fail "status $status, expected 0"
    expect_in_stderr "System::Update() : ExitEvent EscapeKey"
    ;;
  sigint)
    need_display
    start "$work" ./Flipdisc+
    find_window
    kill -INT "$pid"
    wait_exit
    [ "$status" -eq 0 ] || fail "status $status, expected 0"
    expect_in_stderr "System::Update() : ExitEvent CloseButton"
    ;;
  other-folder)
    need_display
    mkdir -p "$work/elsewhere"
    start "$work/elsewhere" ../Flipdisc+
    find_window
    xdotool key --window "$wid" Escape
    wait_exit
    [ "$status" -eq 0 ] || fail "status $status, expected 0"
    expect_in_stderr "エンジンの初期化が完了しました。"
    ;;
  no-display)
    # Without a display every box goes to stderr and is answered at once.
    rm "$work/engine/TovelVersion"
    (cd "$work" && unset TOVEL_MESSAGEBOX && exec env -u DISPLAY -u WAYLAND_DISPLAY ./Flipdisc+) 2>"$work/stderr.txt" &
    pid=$!
    wait_exit
    [ "$status" -eq 255 ] || fail "status $status, expected 255"
    expect_in_stderr "Tovel エラー: Tovel Version Validation ファイルがありません。"
    expect_in_stderr "Tovel 初期化エラー: エンジンの初期化に失敗しました。詳細は生成されたログファイルを確認してください。"
    ;;
  main-returns-at-once)
    need_display
    start "$work" ./TovelQuickExit
    wait_exit
    [ "$status" -eq 0 ] || fail "status $status, expected 0"
    # The shut-down lines, in order.
    expected=("メインスレッドを開始しました。" "ウィンドウメッセージの終了を待機中です。" "ウィンドウ表示を終了しました。" "エンジンを終了しました。")
    line=0
    for text in "${expected[@]}"; do
      found=$(grep -nF -- "$text" "$work/stderr.txt" | head -n 1 | cut -d: -f1)
      [ -n "$found" ] || fail "missing line: $text"
      [ "$found" -gt "$line" ] || fail "out of order: $text"
      line=$found
    done
    ;;
  *)
    echo "unknown case $case_name"; exit 2 ;;
esac
echo "PASS: $case_name"
