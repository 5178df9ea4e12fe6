#!/usr/bin/env bash
# Runs a program whose Main lets an exception out and checks that the engine says so and ends in order.
# Usage: process_exceptions.sh BIN_DIR TEST_BIN_DIR KIND
set -uo pipefail
source "$(dirname "$0")/../support/process.sh"
tovel_private_display "$@"
tovel_setup_work "$1" "$2" TovelThrowingMain
kind=$3

case "$kind" in
  runtime) line="メインスレッドで例外 std::runtime_error が捕捉されませんでした (the frame failed)。アプリケーションを終了します。" ;;
  int) line="メインスレッドで例外 int が捕捉されませんでした。アプリケーションを終了します。" ;;
  alloc) line="メインスレッドで例外 std::bad_alloc が捕捉されませんでした (std::bad_alloc)。アプリケーションを終了します。" ;;
  *) echo "unknown kind $kind"; exit 2 ;;
esac
box="[messagebox] Tovel エラー: 予期しないエラーが発生したため、アプリケーションを終了します。詳細は生成されたログファイルを確認してください。"

start env TOVEL_TEST_THROW="$kind" ./TovelThrowingMain
wait_exit
[ "$status" -eq 255 ] || fail "status $status, expected 255"
log="$work/TovelThrowingMain_log.html"
grep -qF -- "$line" "$log" || fail "the log lacks: $line"
# The line, then the engine's shut-down, then the box.
at=0
for text in "[error]$line" "ウィンドウ表示を終了しました。" "$box" "エンジンを終了しました。"; do
  found=$(grep -nF -- "$text" "$work/stderr.txt" | head -n 1 | cut -d: -f1)
  [ -n "$found" ] || fail "stderr lacks: $text"
  [ "$found" -gt "$at" ] || fail "out of order: $text"
  at=$found
done
grep -q "</html>" "$log" || fail "the log was not finished"
echo "PASS: $kind"
