# bash completion for quelo
_quelo() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  case $prev in
    -i|--intensity)
      COMPREPLY=($(compgen -W "0.25 0.5 0.75 1" -- "$cur")); return ;;
    -j|--jobs)
      COMPREPLY=($(compgen -W "$(seq 1 "$(nproc 2>/dev/null || echo 4)")" -- "$cur")); return ;;
    -t|--type)
      COMPREPLY=($(compgen -W "wav aiff flac ogg opus mp3 w64 rf64 caf au raw" -- "$cur")); return ;;
    --raw-encoding)
      COMPREPLY=($(compgen -W "s8 u8 s16 s24 s32 f32 f64 s16be s24be s32be f32be f64be ulaw alaw" -- "$cur")); return ;;
    --raw-rate)
      COMPREPLY=($(compgen -W "8000 16000 22050 44100 48000 96000" -- "$cur")); return ;;
    --report-format)
      COMPREPLY=($(compgen -W "text json csv csv-harmonics" -- "$cur")); return ;;
    --method)
      COMPREPLY=($(compgen -W "tracking median" -- "$cur")); return ;;
    --fundamental)
      COMPREPLY=($(compgen -W "auto 50 60 236.5" -- "$cur")); return ;;
    -o)
      COMPREPLY=($(compgen -d -- "$cur")); return ;;
    -p|--preset|--save-preset)
      COMPREPLY=($(compgen -f -X '!*.aupreset' -- "$cur") $(compgen -d -- "$cur")); return ;;
    --residue|--plot)
      COMPREPLY=($(compgen -f -- "$cur")); return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "-i --intensity --method --fundamental -p --preset --save-preset --keep-latency --learn-first --residue -t --type
      --raw-rate --raw-channels --raw-encoding -o -f --force -j --jobs -q --quiet --report --report-format --plot --version -h --help" -- "$cur"))
    return
  fi
  COMPREPLY=($(compgen -f -- "$cur"))
}
complete -o filenames -F _quelo quelo
