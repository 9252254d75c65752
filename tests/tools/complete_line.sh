# $1: the completion script; $2: the line before the cursor. Calls the
# completion function as bash does: COMP_WORDS split as bash splits them.
. /usr/share/bash-completion/bash_completion
. "$1"
COMP_LINE=$2
COMP_POINT=${#COMP_LINE}
COMP_WORDS=()
word= quote= i=0 n=${#COMP_LINE}
while ((i < n)); do
  c=${COMP_LINE:i:1}
  if [ -n "$quote" ]; then
    word+=$c
    if [ "$c" = "$quote" ]; then quote=; elif [ "$quote" = '"' ] && [ "$c" = \\ ]; then ((i++)); word+=${COMP_LINE:i:1}; fi
  elif [ "$c" = \\ ]; then
    word+=$c${COMP_LINE:i+1:1}; ((i++))
  elif [[ $c == [\'\"] ]]; then
    quote=$c; word+=$c
  elif [[ $c == [[:blank:]] ]]; then
    [ -n "$word" ] && COMP_WORDS+=("$word"); word=
  elif [[ $COMP_WORDBREAKS == *"$c"* ]]; then
    # A run of breaking characters is a word of its own.
    [ -n "$word" ] && COMP_WORDS+=("$word"); word=$c
    while ((i + 1 < n)) && [[ ${COMP_LINE:i+1:1} != [[:blank:]\'\"] && $COMP_WORDBREAKS == *"${COMP_LINE:i+1:1}"* ]]; do ((i++)); word+=${COMP_LINE:i:1}; done
    COMP_WORDS+=("$word"); word=
  else
    word+=$c
  fi
  ((i++))
done
COMP_WORDS+=("$word")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
_tavstat "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
printf '%s\n' "${COMPREPLY[@]}"
