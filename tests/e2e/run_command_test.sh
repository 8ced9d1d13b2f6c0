#!/usr/bin/env bash
# The run command started as root through sudo hands the set-up, the build and the
# installer itself to the user who called sudo, with that user's home and display;
# started as root without sudo (as CI does) or as a user, it runs as it is.
#
#   run_command_test.sh <tools/run.sh>
#
# Nothing is built: a copy of the command runs in a scratch checkout whose set-up,
# cmake, installer, sudo and id are stand-ins that record who ran them.
set -euo pipefail

run_sh=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
log=$work/log

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

checkout=$work/checkout
mkdir -p "$checkout/tools" "$work/bin" "$work/home-alice" "$work/home-root"
cp "$run_sh" "$checkout/tools/run.sh"

cat > "$checkout/tools/setup.sh" << EOF
#!/usr/bin/env bash
echo "setup uid=\$(id -u) home=\$HOME" >> "$log"
echo "$work/modules"
EOF

cat > "$work/bin/cmake" << EOF
#!/usr/bin/env bash
echo "cmake uid=\$(id -u) home=\$HOME" >> "$log"
if [ "\$1" = --build ]; then
    mkdir -p "\$2"
    printf '%s\n' '#!/usr/bin/env bash' \
        'echo "installer uid=\$(id -u) home=\$HOME display=\${DISPLAY:-} xauthority=\${XAUTHORITY:-}" >> "$log"' \
        > "\$2/kv_installer"
    chmod +x "\$2/kv_installer"
fi
EOF

# The user id the stand-in sudo switched to.
cat > "$work/bin/id" << EOF
#!/usr/bin/env bash
if [ "\${1:-}" = -u ]; then echo "\${FAKE_UID:-0}"; else exec "$(command -v id)" "\$@"; fi
EOF

# Like sudo with its default env_reset: only what the command line passes on survives.
cat > "$work/bin/sudo" << EOF
#!/usr/bin/env bash
echo "sudo \$*" >> "$log"
user=root home=\$HOME
while [ \$# -gt 0 ]; do
    case \$1 in
        -u) user=\$2; shift 2 ;;
        -H) home=$work/home-; shift ;;
        -*) shift ;;
        *) break ;;
    esac
done
[ "\$home" = "$work/home-" ] && home=\$home\$user
uid=0
[ "\$user" = alice ] && uid=1000
exec env -i PATH="\$PATH" HOME="\$home" USER="\$user" SUDO_USER=root FAKE_UID=\$uid "\$@"
EOF
chmod +x "$checkout/tools/setup.sh" "$work/bin/cmake" "$work/bin/id" "$work/bin/sudo"

# Runs the command with a user id, a SUDO_USER and a home, and compares what ran.
check() {
    local what=$1 uid=$2 sudo_user=$3 home=$4 expected=$5
    : > "$log"
    rm -rf "$checkout/build"
    local environment=(PATH="$work/bin:$PATH" FAKE_UID="$uid" HOME="$home" DISPLAY=:42
        XAUTHORITY="$work/home-alice/.Xauthority")
    [ -n "$sudo_user" ] && environment+=(SUDO_USER="$sudo_user")
    env -i "${environment[@]}" bash "$checkout/tools/run.sh" > "$work/out" 2>&1 ||
        { cat "$work/out" >&2; fail "$what: the run command failed"; }
    local got
    got=$(sed "s#$work#WORK#g" "$log")
    [ "$got" = "$expected" ] || fail "$what: expected
$expected
got
$got"
    echo "ok: $what"
}

as_alice="setup uid=1000 home=WORK/home-alice
cmake uid=1000 home=WORK/home-alice
cmake uid=1000 home=WORK/home-alice
installer uid=1000 home=WORK/home-alice display=:42 xauthority=WORK/home-alice/.Xauthority"
as_root="setup uid=0 home=WORK/home-root
cmake uid=0 home=WORK/home-root
cmake uid=0 home=WORK/home-root
installer uid=0 home=WORK/home-root display=:42 xauthority=WORK/home-alice/.Xauthority"

check "root through sudo hands everything to the calling user" 0 alice "$work/home-root" \
    "sudo -u alice -H env DISPLAY=:42 XAUTHORITY=WORK/home-alice/.Xauthority bash WORK/checkout/tools/run.sh
$as_alice"
check "root without sudo runs as root" 0 "" "$work/home-root" "$as_root"
check "sudo from root itself stays root" 0 root "$work/home-root" "$as_root"
check "a user runs as that user" 1000 "" "$work/home-alice" "$as_alice"
check "a user who used sudo before runs as that user" 1000 alice "$work/home-alice" "$as_alice"

echo "PASS"
