# bash completion for ffgl_render, ffgl_play and ffgl_farm. The options come from the tool's own --help
# and the parameter names from its --list-params, so the completion always matches the installed tool.
# After ffgl_farm's --, the words are the renderer's.

_ffgl_tool_options() {
  # The forms fill the first 20 columns after the indent: "  -ss TIME, -to TIME   start ..." gives -ss
  # and -to.
  "$1" --help 2>/dev/null | awk '
    /^  -/ { forms = substr($0, 3, 20); n = split(forms, each, /, /)
             for (i = 1; i <= n; i++) { split(each[i], word, " "); print word[1] } }' | sort -u
}

# The parameters' names as --set takes them without quoting: the display names with _ for spaces.
_ffgl_tool_parameters() {
  "$1" --list-params 2>/dev/null | awk '
    NR == 2 { kind = index($0, "Kind") }
    NR > 2 && kind && /^  [^ ]/ { name = substr($0, 3, kind - 3); sub(/ +$/, "", name); gsub(/ /, "_", name); print name }'
}

_ffgl_tool() {
  local cur prev tool k
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD - 1]}
  tool=${COMP_WORDS[0]}
  if [[ "${tool##*/}" == ffgl_farm* ]]; then
    for ((k = 1; k < COMP_CWORD; k++)); do
      if [ "${COMP_WORDS[k]}" = -- ]; then
        # The renderer beside a farm command typed with its folder, else the one on PATH.
        tool=ffgl_render
        [[ "${COMP_WORDS[0]}" == */* && -x "${COMP_WORDS[0]%/*}/ffgl_render" ]] && tool=${COMP_WORDS[0]%/*}/ffgl_render
        break
      fi
    done
  fi
  case "$prev" in
    -i | -o | --matte | --preset | --save-preset | --sheet | --record | --screenshot | --plugin | --render)
      COMPREPLY=($(compgen -f -- "$cur"))
      return
      ;;
    --preset-dir | --work | --status)
      COMPREPLY=($(compgen -d -- "$cur"))
      return
      ;;
    --set | --sweep)
      COMPREPLY=($(compgen -S = -W "$(_ffgl_tool_parameters "$tool")" -- "$cur"))
      compopt -o nospace 2>/dev/null
      return
      ;;
    --codec | -c:v)
      COMPREPLY=($(compgen -W "h264 prores vp9" -- "$cur"))
      return
      ;;
    --key)
      COMPREPLY=($(compgen -W "difference chroma=green chroma=blue" -- "$cur"))
      return
      ;;
    --view)
      COMPREPLY=($(compgen -W "matte" -- "$cur"))
      return
      ;;
    --over)
      COMPREPLY=($(compgen -W "input" -- "$cur"))
      return
      ;;
  esac
  if [[ "$cur" == -* ]]; then
    COMPREPLY=($(compgen -W "$(_ffgl_tool_options "$tool")" -- "$cur"))
  else
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}

complete -F _ffgl_tool ffgl_render ffgl_play ffgl_farm
