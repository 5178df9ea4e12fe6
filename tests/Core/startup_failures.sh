#!/usr/bin/env bash
# Breaks a copy of the program's folder and checks the start-up failure: exit status, boxes and log.
# Usage: startup_failures.sh BIN_DIR TEST_BIN_DIR CASE
set -uo pipefail
source "$(dirname "$0")/../support/process.sh"
tovel_setup_work "$1" "$2" TovelQuickExit TovelStartupFault
case_name=$3

# Runs a program of the folder to its end (60 s at most), with env's changes of the environment
# after its name; sets $status.
run() {
  local program=$1
  shift
  log="$work/${program}_log.html"
  (cd "$work" && exec env "$@" timeout -s KILL 60 "./$program") >"$work/stdout.txt" 2>"$work/stderr.txt"
  status=$?
}

has_log() { grep -qF -- "$1" "$log" || fail "the log lacks: $1"; }
has_box() { grep -qF -- "[messagebox] $1" "$work/stderr.txt" || fail "no box: $1"; }
no_box() { ! grep -q -- "^\[messagebox\]" "$work/stderr.txt" || fail "a box was shown"; }

# The lines of the log after its head, in order, must contain the given lines in that order.
in_order() {
  local at=0 text found
  for text in "$@"; do
    found=$(tail -n +"$((at + 1))" "$log" | grep -nF -m 1 -- "$text" | cut -d: -f1)
    [ -n "$found" ] || fail "missing or out of order: $text"
    at=$((at + found))
  done
}

# The log holds the head, the error paragraph of the missing message table and the foot, nothing else.
only_table_error() {
  [ "$status" -eq 255 ] || fail "status $status, expected 255"
  no_box
  [ -f "$log" ] || fail "no log file"
  local after
  after=$(sed -n '/ Log<\/h2>$/,$p' "$log" | tail -n +2 | head -n 1)
  [ "$after" = $'<p class="error">Engine/LogMessages.txt not found</p>\r' ] || fail "unexpected first line after the head: $after"
  [ "$(grep -c '<p class="\(info\|error\|fail\|warning\)">' "$log")" -eq 1 ] || fail "other paragraphs in the log"
  tail -n 2 "$log" | head -n 1 | grep -qx '</body>' || fail "no foot"
}

engine_check_failed() {
  local text=$1
  [ "$status" -eq 255 ] || fail "status $status, expected 255"
  has_box "Tovel エラー: $text"
  has_box "Tovel 初期化エラー: エンジンの初期化に失敗しました。詳細は生成されたログファイルを確認してください。"
  in_order "<p class=\"info\">アプリケーションを開始します。</p>" "<p class=\"info\">エンジンを初期化します。</p>" \
    "<p class=\"info\">Tovel Engine version Kappa9</p>" "<p class=\"error\">$text</p>" \
    "<p class=\"error\">エンジンの初期化に失敗したため、アプリケーションを終了します。</p>" \
    "<p class=\"info\">エンジンを終了しました。</p>" "</html>"
  # Start-up stopped at the check: the configuration was not made.
  [ ! -e "$work/engine/config.ini" ] || fail "the configuration was created after the failed check"
}

# Start-up stopped at a step after the configuration: its lines, then the failure, then the foot.
step_failed() {
  [ "$status" -eq 255 ] || fail "status $status, expected 255"
  has_box "Tovel 初期化エラー: エンジンの初期化に失敗しました。詳細は生成されたログファイルを確認してください。"
  in_order "<p class=\"info\">Tovel Engine version Kappa9</p>" "$@" \
    "<p class=\"error\">エンジンの初期化に失敗したため、アプリケーションを終了します。</p>" \
    "<p class=\"info\">エンジンを終了しました。</p>" "</html>"
  ! grep -qF "エンジンの初期化が完了しました。" "$log" || fail "start-up went on after the failed step"
}

case "$case_name" in
  no-message-table)
    rm "$work/engine/LogMessages.txt"
    run Flipdisc+
    only_table_error
    # Nothing else reaches the log, so stderr says what was missing and where it was looked for.
    [ "$(cat "$work/stderr.txt")" = "[error]$(cd "$work" && pwd -P)/engine/LogMessages.txt not found: without its message table the engine does not start and the program ends" ] \
      || fail "stderr does not name the missing message table"
    ;;
  no-engine-folder)
    # Checked before the logger, which would need its message table from the folder.
    rm -rf "$work/engine"
    run Flipdisc+
    [ "$status" -eq 255 ] || fail "status $status, expected 255"
    [ "$(cat "$work/stderr.txt")" = "[messagebox] Tovel エラー: engine フォルダがありません。" ] || fail "not the engine folder's box alone"
    [ ! -e "$log" ] || fail "a log was written without a logger"
    ;;
  no-version-file)
    rm "$work/engine/TovelVersion"
    run Flipdisc+
    engine_check_failed "Tovel Version Validation ファイルがありません。"
    ;;
  wrong-version)
    printf '\x4B\x79\x33\x01' >"$work/engine/TovelVersion"
    run Flipdisc+
    engine_check_failed "engine フォルダのバージョンが異なります。"
    ;;
  short-version)
    printf '\x4A\x79\x33' >"$work/engine/TovelVersion"
    run Flipdisc+
    engine_check_failed "engine フォルダのバージョンが異なります。"
    ;;
  unreadable-config)
    printf '[Window]\r\niWidth = 640\r\niWidth = 800\r\n' >"$work/engine/config.ini"
    run Flipdisc+
    [ "$status" -eq 255 ] || fail "status $status, expected 255"
    has_box "Tovel 初期化エラー: エンジンの初期化に失敗しました。詳細は生成されたログファイルを確認してください。"
    in_order "<p class=\"info\">Tovel Engine version Kappa9</p>" "/engine/config.ini&quot; の 3 行目: キー名が重複しています。</p>" \
      "<p class=\"fail\">INI ファイル &quot;engine/config.ini&quot; の読み込みに失敗しました。</p>" \
      "<p class=\"warning\">engine/config.ini を読み込めませんでした。</p>" \
      "<p class=\"error\">エンジンの初期化に失敗したため、アプリケーションを終了します。</p>"
    ;;
  no-display)
    # Without a display SDL would fall back to a driver that shows nothing: the window fails instead.
    run Flipdisc+ -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER
    step_failed "<p class=\"error\">ウィンドウクラスの登録に失敗しました。</p>" \
      "<p class=\"error\">ウィンドウの初期化でエラーが発生しました。</p>"
    ;;
  offscreen-asked)
    # A driver asked for by name runs without a display.
    run TovelQuickExit -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen
    [ "$status" -eq 0 ] || fail "status $status, expected 0"
    has_log "<p class=\"info\">エンジンの初期化が完了しました。</p>"
    ;;
  gdiplus)
    [ -n "${DISPLAY:-}" ] || { echo "SKIP: no display"; exit 0; }
    run TovelStartupFault TOVEL_TEST_FAULT=gdiplus
    step_failed "<p class=\"info\">ウィンドウクラスを登録しました。</p>" "<p class=\"error\">GDI+ の初期化に失敗しました。</p>"
    ;;
  qr)
    [ -n "${DISPLAY:-}" ] || { echo "SKIP: no display"; exit 0; }
    run TovelStartupFault TOVEL_TEST_FAULT=qr
    step_failed "<p class=\"info\">ウィンドウクラスを登録しました。</p>" \
      "<p class=\"error\">Engine/dll/libqrencode/libqrencode.dll のロードに失敗しました。</p>"
    ;;
  wave)
    [ -n "${DISPLAY:-}" ] || { echo "SKIP: no display"; exit 0; }
    run TovelStartupFault TOVEL_TEST_FAULT=wave
    step_failed "<p class=\"error\">libSoundTouchDll.so.1 のロードに失敗しました。</p>" \
      "<p class=\"error\">波形編集の初期化でエラーが発生しました。</p>" \
      "<p class=\"error\">PC を再起動すれば解決する可能性があります。</p>"
    ;;
  no-sound-device)
    [ -n "${DISPLAY:-}" ] || { echo "SKIP: no display"; exit 0; }
    run Flipdisc+ SDL_AUDIODRIVER=no-such-driver
    [ "$status" -eq 255 ] || fail "status $status, expected 255"
    has_box "Tovel 初期化エラー: エンジンの初期化に失敗しました。詳細は生成されたログファイルを確認してください。"
    in_order "<p class=\"fail\">XAudio2: マスターボイスの作成に失敗しました。サウンドデバイスが有効か確認してください。</p>" \
      "<p class=\"error\">エンジンの初期化に失敗したため、アプリケーションを終了します。</p>"
    ;;
  sound-error-ignored)
    [ -n "${DISPLAY:-}" ] || { echo "SKIP: no display"; exit 0; }
    printf '[Sound]\r\nbIgnoreError = true\r\n' >"$work/engine/config.ini"
    run TovelQuickExit SDL_AUDIODRIVER=no-such-driver
    [ "$status" -eq 0 ] || fail "status $status, expected 0"
    in_order "<p class=\"fail\">XAudio2: マスターボイスの作成に失敗しました。サウンドデバイスが有効か確認してください。</p>" \
      "<p class=\"warning\">サウンドデバイスは使用できません。</p>" "<p class=\"info\">エンジンの初期化が完了しました。</p>"
    ;;
  full-run)
    [ -n "${DISPLAY:-}" ] || { echo "SKIP: no display"; exit 0; }
    rm -f "$work/engine/config.ini"
    run TovelQuickExit
    [ "$status" -eq 0 ] || fail "status $status, expected 0"
    printf '\xEF\xBB\xBF; Tovel Engine Config\r\n; Kappa9\r\n[Window]\r\niWidth = 640\r\niHeight = 480\r\nbFullscreen = false\r\nbDisplaySplash = true\r\nbSaveScreenshot = true\r\nbSaveVideo = true\r\n\r\n[Sound]\r\nbIgnoreError = false\r\n\r\n[D3D11]\r\neDriverType = Hardware\r\nbPreloadShader = false\r\n; uAdapterIndex = 0\r\n\r\n[Asset]\r\nbEnableWarning = true\r\n' >"$work/expected.ini"
    cmp -s "$work/expected.ini" "$work/engine/config.ini" || fail "engine/config.ini differs from the default text"
    head -c 3 "$log" | cmp -s - <(printf '\xEF\xBB\xBF') || fail "the log has no BOM"
    [ "$(head -n 6 "$log" | tail -c +4)" = $'<!DOCTYPE html>\n<html lang="ja">\n<head>\n<meta charset="UTF-8" />\n<title>TovelQuickExit Log</title>\n<style>' ] \
      || fail "the head differs"
    grep -qF -x $'p.c2\t\t{ color: #AA9988; text-align: center; font-size: 9px; }' "$log" || fail "the style sheet differs"
    [ "$(sed -n 22,25p "$log")" = $'</style>\n</head>\n<body>\n<h2>TovelQuickExit Log</h2>' ] || fail "the end of the head differs"
    grep -qF '<h2>TovelQuickExit Log</h2>' "$log" || fail "no heading"
    in_order "<p class=\"info\">アプリケーションを開始します。</p>" "<p class=\"info\">エンジンを初期化します。</p>" \
      "<p class=\"info\">Tovel Engine version Kappa9</p>" \
      "<p class=\"info\">engine/config.ini が見つからないため、既定の設定で作成します。</p>" \
      "<p class=\"info\">エンジンの初期化が完了しました。</p>" "<p class=\"info\">メインスレッドを開始しました。</p>" \
      $'<hr width="76%">\r' $'<hr width="76%">\r' "<p class=\"info\">アプリケーションを終了します。</p>" \
      "<p class=\"info\">ウィンドウメッセージの終了を待機中です。</p>" "<p class=\"info\">ウィンドウ表示を終了しました。</p>" \
      "<p class=\"info\">エンジンを終了しました。</p>" '<p class="c0">Credits</p>' '<p class="c1">libsdl2' \
      '</body>' '</html>'
    # The date lines: after the first line and after the last one.
    grep -qE '^<p class="info">[0-9]{4}/[0-9]{1,2}/[0-9]{1,2} [0-9]{2}:[0-9]{2}:[0-9]{2}</p>$' "$log" || fail "no date line"
    [ "$(tail -n 1 "$log")" = "</html>" ] || fail "the log does not end with the foot"
    ;;
  *)
    echo "unknown case $case_name"; exit 2 ;;
esac
echo "PASS: $case_name"
