#!/bin/sh
# Stands in for gl7tool before help2man: `--help` prints the tool's help and
# then each command's, so the manual page has every command and option from
# the program itself; `--version` is the tool's.
#   help-all.sh GL7TOOL --help|--version
set -eu
tool=$1
shift
if [ "${1-}" != "--help" ]; then
    exec "$tool" "$@"
fi
# The footer (ports, exit codes) is printed by every command; it goes once,
# at the end. An option name that fills its column leaves one space before its
# text, which help2man would read as part of the name: it gets two.
strip_footer() {
    sed '/^ports: /,$d' |
        awk '/^  -/ && substr($0, 29, 1) != " " && substr($0, 30, 1) == " " && substr($0, 31, 1) != " " {
                 $0 = substr($0, 1, 30) " " substr($0, 31) }
             { print }'
}
"$tool" --help | strip_footer
for command in $("$tool" --help | awk '/^Subcommands:/ { on = 1; next } on && /^$/ { exit } on { print $1 }'); do
    printf '\nThe %s command:\n' "$command"
    "$tool" "$command" --help | strip_footer
done
"$tool" --help | sed -n '/^ports: /,$p'
