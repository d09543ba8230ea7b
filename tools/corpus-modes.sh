# Sourced by the corpus scripts: for_each_mode RUN FILES BIN WORK calls
#   RUN NAME FLAGS...
# for every mode of kdefs-parser worth running over a corpus: definitions
# (with -w, and with -d -t), then, against a KDEFS made in WORK from the
# definitions (RUN must leave them in WORK/definitions.out), references and
# symbols (with -w, and with -d -t), and the --debug trace of -r; then the
# same three kinds under -x, KDEFS made from the -x definitions (which RUN
# leaves in WORK/definitions-x.out).
for_each_mode() {
  local run=$1 bin=$2 work=$3
  unset KDEFSDBPATH
  "$run" definitions -w
  "$run" definitions-dt -d -t
  rm -f "$work/KDEFS"
  cut -d' ' -f1 "$work/definitions.out" | "$bin/mkkdefs" "$work/KDEFS"
  export KDEFSDBPATH=$work
  "$run" references -r -w
  "$run" references-dt -r -d -t
  "$run" symbols -s -w
  "$run" symbols-dt -s -d -t
  "$run" debug -n --debug -r
  unset KDEFSDBPATH
  "$run" definitions-x -x -w
  rm -f "$work/KDEFS"
  cut -d' ' -f1 "$work/definitions-x.out" | "$bin/mkkdefs" "$work/KDEFS"
  export KDEFSDBPATH=$work
  "$run" references-x -x -r -w
  "$run" symbols-x -x -s -w
}
