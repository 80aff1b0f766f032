# Bash completion for zrv: the commands, the global options and those of call and
# batch, and the function names after call and help, as `zrv help` lists them (so
# no plug-in is loaded to complete a name, and a name completes in any case).

# The function names of the zrv that is being completed ($1), one a line.
_zrv_function_names() {
  local name rest
  "$1" help 2>/dev/null | while read -r name rest; do
    printf '%s\n' "$name"
  done
}

# COMPREPLY := the function names that begin with $2, in any case.
_zrv_complete_name() {
  local name prefix=${2,,}
  COMPREPLY=()
  while IFS= read -r name; do
    [[ ${name,,} == "$prefix"* ]] && COMPREPLY+=("$name")
  done < <(_zrv_function_names "$1")
}

_zrv() {
  local zrv=${1:-zrv} cur=${COMP_WORDS[COMP_CWORD]} prev=
  # The command as typed keeps a leading ~/, which running it needs expanded.
  [[ $zrv == "~/"* ]] && zrv=$HOME/${zrv#"~/"}
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  # bash splits --output=FILE into --output, = and FILE.
  [[ $prev == = ]] && ((COMP_CWORD > 1)) && prev=${COMP_WORDS[COMP_CWORD - 2]}
  COMPREPLY=()
  case $prev in
    --plugin | -o | --output)
      COMPREPLY=($(compgen -f -- "$cur"))
      return
      ;;
  esac

  # The command: the first word after the global options and their values.
  local i=1 word command= ended=
  while ((i < COMP_CWORD)); do
    word=${COMP_WORDS[i]}
    if [[ -z $ended ]]; then
      case $word in
        --plugin | -o | --output)
          [[ ${COMP_WORDS[i + 1]} == = ]] && ((i++))
          ((i += 2))
          continue
          ;;
        --) ended=1; ((i++)); continue ;;
        -*) ((i++)); continue ;;
      esac
    fi
    command=$word
    break
  done
  if [[ -z $command ]]; then
    if [[ -z $ended && $cur == -* ]]; then
      COMPREPLY=($(compgen -W '--plugin -o --output -h --help --version --' -- "$cur"))
    else
      COMPREPLY=($(compgen -W 'list call batch help' -- "$cur"))
    fi
    return
  fi

  ((i++))
  case $command in
    call)
      ended=
      while ((i < COMP_CWORD)); do
        word=${COMP_WORDS[i]}
        [[ -n $ended || $word != -* ]] && return  # past the NAME: an argument
        [[ $word == -- ]] && ended=1
        ((i++))
      done
      if [[ -z $ended && $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--hex --describe --progress --' -- "$cur"))
      else
        _zrv_complete_name "$zrv" "$cur"
      fi
      ;;
    help)
      ((i == COMP_CWORD)) && _zrv_complete_name "$zrv" "$cur"
      ;;
    batch)
      ((i == COMP_CWORD)) && [[ $cur == -* ]] && COMPREPLY=($(compgen -W '--json' -- "$cur"))
      ;;
  esac
  return 0
}

complete -F _zrv zrv
