# Sourced by the checks that run Python: find_python MODULE... prints the first python3
# along PATH that imports every module (none: any python3), or returns 1. The first
# python3 on the path may be one of the user's own (pyenv, a virtualenv) without the
# distribution's packages, and the system's one further on has them: each is tried in
# the path's order, so no location is assumed and a Python that has the modules wins.
find_python() {
  local dir python modules
  modules=$(IFS=,; echo "${*:-sys}")
  local IFS=:
  for dir in $PATH; do
    python=${dir:-.}/python3
    [ -x "$python" ] || continue
    if "$python" -c "import $modules" 2>/dev/null; then
      echo "$python"
      return 0
    fi
  done
  return 1
}
