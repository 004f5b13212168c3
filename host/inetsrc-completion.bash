# bash completion of inetsrc: its commands, each command's options, and file names
# where an option or argument takes a file. Installed as
# /usr/share/bash-completion/completions/inetsrc, which bash-completion loads the
# first time inetsrc is completed; it can also be sourced on its own, since it uses
# nothing but bash's own compgen and complete.
#
# The option lists are those `inetsrc --help` and `inetsrc COMMAND --help` print; a test
# compares the two.

_inetsrc() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  # "--output=FILE": bash splits the word at '=' (COMP_WORDBREAKS); the option is the
  # word before the '='.
  if [[ $cur == = ]]; then
    cur= # right after the '=': prev is the option already
  elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  fi

  local commands='get record play register unregister filters demo'
  local command= i
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ ${COMP_WORDS[i]} != -* ]]; then
      command=${COMP_WORDS[i]}
      break
    fi
  done

  COMPREPLY=()
  case $command in
    '')
      if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W '-h --help --version' -- "$cur")
      else
        mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
      fi
      ;;
    get | record)
      case $prev in
        -o | --output)
          # A file, or "-" for standard output.
          compopt -o filenames 2>/dev/null
          mapfile -t COMPREPLY < <(compgen -f -- "$cur"; [[ -z $cur || $cur == - ]] && echo -)
          return 0
          ;;
        --password-file)
          compopt -o filenames 2>/dev/null
          mapfile -t COMPREPLY < <(compgen -f -- "$cur")
          return 0
          ;;
        --split)
          mapfile -t COMPREPLY < <(compgen -W 'title 1h 100M' -- "$cur")
          return 0
          ;;
        -C)
          COMPREPLY=(-) # where the partial file ends, the one value it takes
          return 0
          ;;
        --user | --max-bytes | --seconds | --user-agent | --max-attempts)
          return 0 # a value of the user's own
          ;;
      esac
      if [[ $cur == -* ]]; then
        if [[ $command == get ]]; then
          mapfile -t COMPREPLY < <(compgen -W '-h --help -o --output -O --remote-name --user --password-file
            --max-bytes --seconds --user-agent -C --continue -q --quiet' -- "$cur")
        else
          mapfile -t COMPREPLY < <(compgen -W '-h --help -o --output --user --password-file --max-bytes
            --seconds --user-agent --titles --split --no-reconnect --max-attempts -q --quiet' -- "$cur")
        fi
      fi
      ;;
    play)
      [[ $cur == -* ]] && mapfile -t COMPREPLY < <(compgen -W '-h --help --null -q --quiet' -- "$cur")
      ;;
    register | unregister)
      if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W '-h --help --user' -- "$cur")
      else
        # The filter library.
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      fi
      ;;
    filters | demo)
      [[ $cur == -* ]] && mapfile -t COMPREPLY < <(compgen -W '-h --help' -- "$cur")
      ;;
  esac
  return 0
}

complete -F _inetsrc inetsrc
