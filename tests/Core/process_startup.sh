#!/usr/bin/env bash
# Runs the built program as a user would and checks how it starts and ends.
# Usage: process_startup.sh BIN_DIR TEST_BIN_DIR CASE
set -uo pipefail
source "$(dirname "$0")/../support/process.sh"
tovel_private_display "$@"
tovel_setup_work "$1" "$2" TovelQuickExit
case_name=$3

expect_in_stderr() {
  grep -qF -- "$1" "$work/stderr.txt" || fail "stderr lacks: $1"
}

# Ends the program with a key on its window and expects status 0 and the exit check's line.
press_and_expect() {
  xdotool key --window "$wid" "$1"
  wait_exit
  [ "$status" -eq 0 ] || fail "status $status, expected 0"
  expect_in_stderr "$2"
}

case "$case_name" in
  close-button)
    start ./Flipdisc+
    find_window
    close_window
    expect_in_stderr "System::Update() : ExitEvent CloseButton"
    ;;
  game-window)
    # The game's own window: its title and a client area of 1024 x 640.
    start ./Flipdisc+
    find_window
    for ((i = 0; i < 600; i++)); do
      name=$(xdotool getwindowname "$wid" 2>/dev/null)
      geometry=$(xwininfo -id "$wid" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
      [ "$name" = "Flipdisc+" ] && [ "$geometry" = "1024x640" ] && break
      sleep 0.1
    done
    [ "$name" = "Flipdisc+" ] || fail "the window is titled '$name'"
    [ "$geometry" = "1024x640" ] || fail "the window is $geometry, expected 1024x640"
    close_window
    ;;
  escape-key)
    start ./Flipdisc+
    find_window
    press_and_expect Escape "System::Update() : ExitEvent EscapeKey"
    ;;
  sigint)
    start ./Flipdisc+
    find_window
    kill -INT "$pid"
    wait_exit
    [ "$status" -eq 0 ] || fail "status $status, expected 0"
    expect_in_stderr "System::Update() : ExitEvent CloseButton"
    ;;
  other-folder)
    mkdir -p "$work/elsewhere"
    start_in "$work/elsewhere" ../Flipdisc+
    find_window
    press_and_expect Escape "エンジンの初期化が完了しました。"
    [ -f "$work/Flipdisc+_log.html" ] || fail "the log was not written in the program's folder"
    ;;
  no-display)
    # Without a display every box goes to stderr and is answered at once.
    rm "$work/engine/TovelVersion"
    unset TOVEL_MESSAGEBOX
    start env -u DISPLAY -u WAYLAND_DISPLAY ./Flipdisc+
    wait_exit
    [ "$status" -eq 255 ] || fail "status $status, expected 255"
    expect_in_stderr "[messagebox] Tovel エラー: Tovel Version Validation ファイルがありません。"
    expect_in_stderr "[messagebox] Tovel 初期化エラー: エンジンの初期化に失敗しました。詳細は生成されたログファイルを確認してください。"
    ;;
  copy-without-engine)
    # A copy of the program alone, started from another folder without a display: neither folder
    # has an engine folder, and the box that says so goes to stderr.
    mkdir -p "$work/copy" "$work/elsewhere"
    cp "$work/Flipdisc+" "$work/copy/"
    unset TOVEL_MESSAGEBOX
    start_in "$work/elsewhere" env -u DISPLAY -u WAYLAND_DISPLAY ../copy/Flipdisc+
    wait_exit
    [ "$status" -eq 255 ] || fail "status $status, expected 255"
    expect_in_stderr "[messagebox] Tovel エラー: engine フォルダがありません。"
    ;;
  main-returns-at-once)
    start ./TovelQuickExit
    wait_exit
    [ "$status" -eq 0 ] || fail "status $status, expected 0"
    # The shut-down lines, in order.
    line=0
    for text in "メインスレッドを開始しました。" "ウィンドウメッセージの終了を待機中です。" "ウィンドウ表示を終了しました。" "エンジンを終了しました。"; do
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
