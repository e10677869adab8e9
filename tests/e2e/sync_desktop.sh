#!/usr/bin/env bash
# Sync from the desktop as a user meets it, under a real X server (Xvfb) with openbox, against
# a real velkin-syncd on loopback: the sign-in dialog typed with xdotool, "create a notebook"
# from the account's notebook list, a second database of the same account that picks that
# notebook and gets the first database's items, a wrong password that is refused with the
# server's text and changes nothing, and a QQ sign-in in the browser (Chromium, headless)
# against a stand-in for QQ Connect.
#
#   sync_desktop.sh VELKIN VELKINCTL VELKIN_SYNCD
set -u
velkin=$1
velkinctl=$2
syncd=$3
source "$(dirname "${BASH_SOURCE[0]}")/x11_session.sh"
give_up_after 480
velkin_pid=

command -v chromium >/dev/null || { echo "FAILED: chromium is not installed"; exit 1; }
start_display
own_session_bus
velkin_home

visible_named() { xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
hidden_named() { ! visible_named "$1"; }
window_named() { xdotool search --onlyvisible --name "$1" | head -n1; }
user_field() { "$velkinctl" user "$1" | sed -n "s/^$2: //p"; } # a field of the database's own record
titles() { "$velkinctl" view "$1" --view 0 | awk -F'\t' 'NF > 8 { print $9 }' | sort; }

# ---- The stand-in for QQ Connect: its authorisation page signs the user in at once and sends
# the browser back with a token; its OpenID endpoint names the token's user. ----
qq_app=101000042
cat >"$work/qq_connect.py" <<'EOF'
import http.server, json, sys, urllib.parse
app, token, openid, port_file = sys.argv[1:5]
class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        sys.stderr.write("qq: " + self.requestline + "\n")
    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        q = dict(urllib.parse.parse_qsl(url.query))
        if url.path == "/oauth2.0/authorize" and q.get("client_id") == app and q.get("response_type") == "token":
            fragment = urllib.parse.urlencode({"access_token": token, "expires_in": "7776000", "state": q.get("state", "")})
            self.send_response(302)
            self.send_header("Location", q["redirect_uri"] + "#" + fragment)
            self.end_headers()
        elif url.path == "/oauth2.0/me":
            reply = {"client_id": app, "openid": openid} if q.get("access_token") == token else \
                    {"error": 100016, "error_description": "access token check failed"}
            body = ("callback( " + json.dumps(reply) + " );\n").encode()
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        else:
            self.send_response(404)
            self.end_headers()
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
open(port_file, "w").write(str(server.server_port))
server.serve_forever()
EOF
python3 "$work/qq_connect.py" $qq_app 3F9A0C1D2E4B5A69788796A5B4C3D2E1 B7A1C9D2E3F40516273849506A7B8C9D \
    "$work/qq.port" 2>"$work/qq.log" &
pids+=($!)
wait_for 60 test -s "$work/qq.port" || { echo "FAILED: the QQ Connect stand-in did not start"; exit 1; }
qq_port=$(cat "$work/qq.port")

# ---- velkin-syncd on loopback, with a test CA, trusting the stand-in for QQ sign-ins; on a port
# the system gives it (no other run can hold it), which it names in its log ----
server=$work/server
mkdir -p "$server"
"$syncd" dev-certificates "$server/certs" >/dev/null
cat >"$server/syncd.ini" <<EOF
[server]
listen = 127.0.0.1:0
certificate = certs/server.pem
private_key = certs/server.key
storage = sqlite:sync.db
# Sign-ins check the hash at the cost it was made with; the default costs seconds under ASan.
password_hash_iterations = 1000
[qq]
app_id = $qq_app
openid_url = http://127.0.0.1:$qq_port/oauth2.0/me
EOF
VELKIN_SYNC_PASSWORD='ann secret 1' "$syncd" --config "$server/syncd.ini" user add ann@example.org >/dev/null
"$syncd" --config "$server/syncd.ini" >"$work/syncd.log" 2>&1 &
pids+=($!)
wait_for 90 grep -q ' listening on 127\.0\.0\.1:[0-9]' "$work/syncd.log" || { echo "FAILED: velkin-syncd did not start"; exit 1; }
port=$(sed -n 's/.* listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$work/syncd.log" | head -n1)

# The account has a notebook already, so that the desktop is asked which one to use.
VELKIN_PASSWORD= "$velkinctl" create "$work/elsewhere.velkin" >/dev/null
VELKIN_SYNC_PASSWORD='ann secret 1' "$velkinctl" sync "$work/elsewhere.velkin" --host localhost --port "$port" \
    --account ann@example.org --ca "$server/certs/ca.pem" >"$work/elsewhere.log" 2>&1
check "another database of the account made its first notebook" grep -q -x "result: 100" "$work/elsewhere.log"

# Velkin talks to this server; the QQ sign-in uses the stand-in; "the browser" is a headless
# Chromium whose process ids are written down so that they can be stopped.
profile=$XDG_CONFIG_HOME/Velkin/Velkin.ini
cat >>"$profile" <<EOF
IP=localhost
Port=$port
CaFile=$server/certs/ca.pem
QqClientId=$qq_app
QqAuthorizeUrl=http://127.0.0.1:$qq_port/oauth2.0/authorize
EOF
mkdir -p "$work/bin"
cat >"$work/bin/xdg-open" <<EOF
#!/usr/bin/env bash
echo \$\$ >>"$work/browser.pids"
echo "\$1" >>"$work/browser.log"
exec chromium --headless=new --no-sandbox --disable-gpu --user-data-dir="$work/chromium" "\$1" >>"$work/chromium.log" 2>&1
EOF
chmod +x "$work/bin/xdg-open"
export PATH=$work/bin:$PATH BROWSER=$work/bin/xdg-open
stop_browsers() {
    local pid
    [ -f "$work/browser.pids" ] && for pid in $(cat "$work/browser.pids"); do kill_tree "$pid"; done
    rm -f "$work/browser.pids"
}
on_cleanup() { stop_browsers; }

start_velkin() { # database log
    VELKIN_TRACE=1 "$velkin" "$1" >"$2" 2>&1 &
    velkin_pid=$!
    pids+=($velkin_pid)
    panel_name="^Velkin - $(basename "$1" | sed 's/\./\\./g')"
    wait_for 120 visible_named "$panel_name"
}
stop_velkin() {
    kill -TERM "$velkin_pid"
    wait_for 60 bash -c "! kill -0 $velkin_pid 2>/dev/null"
    wait "$velkin_pid"
}
# The panel's sync button: the fourth of the toolbar (new item, view with its drop-down
# arrow, query, sync), 48-pixel pictures on the 60-pixel toolbar.
click_sync_button() {
    local panel
    panel=$(window_named "$panel_name")
    activate_window "$panel"
    xdotool mousemove --window "$panel" "$sync_x" 30 click 1
}
sync_x=${VELKIN_SYNC_BUTTON_X:-205}
sign_in_dialog() { window_named '^Sync data to Velkin$'; }
results() { grep -c '^velkin: sync result' "$1"; }
last_result() { grep '^velkin: sync result' "$1" | tail -n1 | awk '{ print $4 }'; }

# ---- 1. The first database: sign in, create a notebook, sync from the panel's button ----
first=$work/first.velkin
VELKIN_PASSWORD= "$velkinctl" create "$first" >/dev/null
"$velkinctl" add-note "$first" --title "from the first database" >/dev/null
"$velkinctl" add-link "$first" --title "a first link" --url "https://example.org/first" >/dev/null
check "the first database's panel shows" start_velkin "$first" "$work/velkin1.log"
click_sync_button
check "the sync button asks for the sign-in" wait_for 90 visible_named '^Sync data to Velkin$'
activate_window "$(sign_in_dialog)"
xdotool type --delay 20 'ann@example.org'
xdotool key Tab
xdotool type --delay 20 'ann secret 1'
xdotool key Return
check "the account's notebooks are listed" wait_for 90 visible_named '^The notebooks list from Velkin server$'
check "the server asked for a notebook" test "$(last_result "$work/velkin1.log")" = 99
activate_window "$(window_named '^The notebooks list from Velkin server$')"
# The list has the focus; Tab goes to "Create a notebook and sync data to it".
xdotool key Tab space
check "the title dialog opens" wait_for 60 visible_named '^Enter a title$'
activate_window "$(window_named '^Enter a title$')"
xdotool type --delay 20 'Travel'
xdotool key Return
check "creating it is asked" wait_for 60 visible_named '^Velkin$'
activate_window "$(window_named '^Velkin$')"
xdotool key Left Return # from Cancel, the default, to OK
synced_first() { [ "$(results "$work/velkin1.log")" -ge 2 ]; }
check "the next run follows at once" wait_for 90 synced_first
check "and succeeds" test "$(last_result "$work/velkin1.log")" = 100
check "the database is bound to the new notebook" test "$(user_field "$first" notebookName)" = Travel
check "the sign-in is remembered in the database" test "$(user_field "$first" lastAccount)" = ann@example.org
check "the password is in no file but the enciphered database" \
    bash -c "! grep -rqs 'ann secret 1' '$XDG_CONFIG_HOME' '$XDG_CACHE_HOME' '$work/velkin1.log'"
"$velkinctl" add-note "$first" --title "added later" >/dev/null
click_sync_button
synced_again() { [ "$(results "$work/velkin1.log")" -ge 3 ]; }
check "the button syncs again without the sign-in" wait_for 90 synced_again
check "with success" test "$(last_result "$work/velkin1.log")" = 100
check "no sign-in dialog came" hidden_named '^Sync data to Velkin$'
stop_velkin
check "the program exits with success" test $? -eq 0

# ---- 2. A second database of the account picks that notebook and gets the items ----
second=$work/second.velkin
VELKIN_PASSWORD= "$velkinctl" create "$second" >/dev/null
check "the second database's panel shows" start_velkin "$second" "$work/velkin2.log"
click_sync_button
check "it asks for the sign-in" wait_for 90 visible_named '^Sync data to Velkin$'
activate_window "$(sign_in_dialog)"
xdotool type --delay 20 'ann@example.org'
xdotool key Tab
xdotool type --delay 20 'ann secret 1'
xdotool key Return
check "the notebooks are listed" wait_for 90 visible_named '^The notebooks list from Velkin server$'
activate_window "$(window_named '^The notebooks list from Velkin server$')"
# Server order: "My notebook" (made first), then "Travel".
xdotool key Home Down Return
check "syncing into Travel is asked" wait_for 60 visible_named '^Velkin$'
activate_window "$(window_named '^Velkin$')"
xdotool key Left Return
synced_second() { [ "$(results "$work/velkin2.log")" -ge 2 ]; }
check "the run follows" wait_for 90 synced_second
check "and succeeds" test "$(last_result "$work/velkin2.log")" = 100
check "the second database is bound to Travel" test "$(user_field "$second" notebookName)" = Travel
expected=$(printf '%s\n' "a first link" "added later" "from the first database" | sort)
check "it holds the first database's items" test "$(titles "$second")" = "$expected"
stop_velkin

# ---- 3. A wrong password: the server's text, and nothing changes ----
third=$work/third.velkin
VELKIN_PASSWORD= "$velkinctl" create "$third" >/dev/null
"$velkinctl" add-note "$third" --title "stays here" >/dev/null
before_user=$("$velkinctl" user "$third")
before_rows=$("$velkinctl" view "$third" --view 0)
check "the third database's panel shows" start_velkin "$third" "$work/velkin3.log"
click_sync_button
check "it asks for the sign-in" wait_for 90 visible_named '^Sync data to Velkin$'
activate_window "$(sign_in_dialog)"
xdotool type --delay 20 'ann@example.org'
xdotool key Tab
xdotool type --delay 20 'not the password'
xdotool key Return
refused() { [ "$(last_result "$work/velkin3.log")" = 11 ]; }
check "the server refuses it with code 11" wait_for 90 refused
check "the notice shows the server's text" wait_for 60 grep -q -x 'velkin: sync notice Sync failed! | Invalid password!' "$work/velkin3.log"
stop_velkin
check "the database's record is unchanged" test "$("$velkinctl" user "$third")" = "$before_user"
check "its items are unchanged" test "$("$velkinctl" view "$third" --view 0)" = "$before_rows"

# ---- 4. QQ sign-in in the browser, against the stand-in ----
fourth=$work/fourth.velkin
VELKIN_PASSWORD= "$velkinctl" create "$fourth" >/dev/null
"$velkinctl" add-note "$fourth" --title "a QQ user's note" >/dev/null
check "the fourth database's panel shows" start_velkin "$fourth" "$work/velkin4.log"
click_sync_button
check "it asks for the sign-in" wait_for 90 visible_named '^Sync data to Velkin$'
dialog=$(sign_in_dialog)
activate_window "$dialog"
# The QQ button: the last control of the dialog's tab order.
xdotool key shift+Tab space
check "the browser opens QQ Connect's page" wait_for 60 grep -q "^http://127.0.0.1:$qq_port/oauth2.0/authorize?response_type=token&client_id=$qq_app&redirect_uri=http%3A%2F%2F127.0.0.1%3A" "$work/browser.log"
signed_in_qq() { [ "$(results "$work/velkin4.log")" -ge 1 ]; }
check "the token comes back through the loopback and the run starts" wait_for 120 signed_in_qq
check "the server accepts the token (the account had no notebook: one is made)" test "$(last_result "$work/velkin4.log")" = 100
check "the server asked QQ Connect about the token" grep -q 'GET /oauth2.0/me?access_token=3F9A0C1D2E4B5A69788796A5B4C3D2E1' "$work/qq.log"
check "the QQ account has its notebook" bash -c "'$syncd' --config '$server/syncd.ini' user list | grep -q '^qq:b7a1c9d2e3f40516273849506a7b8c9d	1 notebook'"
check "the sign-in is remembered as a QQ one" test "$(user_field "$fourth" lastLoginType)" = 1
stop_browsers
stop_velkin

finish
