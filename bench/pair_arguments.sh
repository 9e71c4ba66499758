# The arguments of the benchmarks that run kivo on one pair of files, read by
# `. bench/pair_arguments.sh "$@"`:
#
#   [KIVO [FIRST.fa [SECOND.fa [options...]]]]
#
# sets KIVO (default build/kivo in the source tree), A and B (default kleb_a.fa and
# kleb_b.fa in $KIVO_DATA, else ~/.cache/kivo-data) and OPTS (default -d 2).
SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
KIVO=${1:-$SRC/build/kivo}
DATA=${KIVO_DATA:-$HOME/.cache/kivo-data}
A=${2:-$DATA/kleb_a.fa}
B=${3:-$DATA/kleb_b.fa}
shift $(( $# > 3 ? 3 : $# )) || true
OPTS=("$@")
if [ ${#OPTS[@]} -eq 0 ]; then OPTS=(-d 2); fi
