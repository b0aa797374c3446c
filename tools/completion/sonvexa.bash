# bash completion for sonvexa: sub-commands, their options and positionals, the IDs of the
# streams open now. The sub-commands and options are taken from `sonvexa --help` itself, so
# the completion follows the program it completes.

_sonvexa_help() {  # the help text of "$@", cached per command line
  "$_sonvexa_prog" "$@" --help 2>/dev/null
}

_sonvexa() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  _sonvexa_prog=${COMP_WORDS[0]}
  COMPREPLY=()

  # The sub-command: the first word that is no option.
  local sub="" at=0 i
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      -*) ;;
      *) sub=${COMP_WORDS[i]}; at=$i; break ;;
    esac
  done
  if [[ -z $sub ]]; then
    local subs
    subs=$(_sonvexa_help | sed -n '/^Subcommands:/,$ s/^  \([a-z][a-z0-9-]*\) .*/\1/p')
    COMPREPLY=($(compgen -W "$subs --help --version" -- "$cur"))
    return
  fi

  local help
  help=$(_sonvexa_help "$sub")
  # Options that take a value show its type after the name: "--seconds FLOAT", "--lib TEXT".
  local valued
  valued=$(printf '%s\n' "$help" | sed -n 's/^  \(-[a-z],\)\{0,1\}\(--[a-z0-9-]*\) [A-Z].*/\2/p')
  case $prev in
    --lib | --chunks | --chunks-from)
      COMPREPLY=($(compgen -f -- "$cur"))
      return ;;
    --format)
      COMPREPLY=($(compgen -W "s16 s24 f32" -- "$cur"))
      return ;;
  esac
  if [[ " $(echo $valued) " == *" $prev "* ]]; then
    return  # a number or a list: nothing to offer
  fi
  if [[ $cur == -* ]]; then
    local opts
    opts=$(printf '%s\n' "$help" | sed -n 's/^  \(-[a-z],\)\{0,1\}\(--[a-z0-9-]*\).*/\2/p')
    COMPREPLY=($(compgen -W "$opts" -- "$cur"))
    return
  fi

  # Which positional this is: count the words after the sub-command that are neither options
  # nor an option's value.
  local n=0 w
  for ((i = at + 1; i < COMP_CWORD; i++)); do
    w=${COMP_WORDS[i]}
    if [[ $w == -* ]]; then
      [[ " $(echo $valued) " == *" $w "* ]] && ((i++))
    else
      ((n++))
    fi
  done
  local names name
  names=($(printf '%s\n' "$help" | sed -n '/^Positionals:/,/^$/ s/^  \([A-Z][A-Z0-9_]*\) .*/\1/p'))
  name=${names[n]:-}
  # monitor takes any number of IDs.
  [[ -z $name && ${#names[@]} -gt 0 && ${names[${#names[@]}-1]} == ID ]] && name=ID
  case $name in
    ID)
      local IFS=$'\n'
      COMPREPLY=($(compgen -W "$("$_sonvexa_prog" list --ids 2>/dev/null)" -- "$cur")) ;;
    FILE)
      COMPREPLY=($(compgen -f -- "$cur")) ;;
  esac
}

complete -o filenames -F _sonvexa sonvexa
