#!/usr/bin/env bash
# ffgl_farm (ffgl-farm.sh in the source tree): renders one ffgl_render command on a Slurm cluster in N parts
# and joins them into the film the command would make on one machine. Submits a job array of the parts (each
# part requeued after a failure, a bounded number of times) and a join that runs only when every part
# succeeded: it concatenates the segments without re-encoding, lays the input's audio over the whole span once
# and renames the result into place. Everything it writes lives in a work folder that every node must see (a
# shared folder).
set -euo pipefail
prog=$(basename "$0")

usage() {
  sed "s|ffgl-farm.sh|$prog|g" <<'EOF'
usage: ffgl-farm.sh [options] -- RENDER_ARGUMENTS...
       ffgl-farm.sh --status WORK_FOLDER [--wait]
       ffgl-farm.sh --version

Submits `ffgl_render RENDER_ARGUMENTS` to Slurm as N parts (ffgl_render --part K/N) and a join. The
arguments are the renderer's own; -o names the final output: a video (.mp4, .mov, .mkv, .webm), joined
from the parts' segments, or a frame pattern (frames/%04d.png), which the parts write directly.

Options:
  --parts N            how many parts (default 4)
  --retries R          times a failed part is requeued before the render gives up (default 2)
  --warmup SECONDS     the warm-up of each part (default: the renderer's)
  --work FOLDER        the work folder: segments, job scripts and logs (default OUTPUT.farm next to the
                       output); it must be on a folder that every node sees, as must the renderer, the
                       plugin and the input
  --render PATH        the renderer (default: the ffgl_render beside this command, else the source
                       tree's build/, else the one on PATH)
  --sbatch ARGS        more sbatch options for every job, e.g. "--partition=render --time=2:00:00"
  --wait               stay and print progress until the film is joined or a part has failed
  --status FOLDER      print the progress of an earlier submission (with --wait: until it ends)
  --version            the version, which is the renderer's
  -h, --help           this text

Progress comes from Slurm's accounting (sacct; without a database, from the job completion log).
The exit status is 0 when the jobs were submitted (with --wait: when the film was joined); a part that
failed after its retries is named with its log, and the join is cancelled.
EOF
}

fail() {
  echo "$prog: $*" >&2
  exit 1
}

# Quotes each argument for a shell script.
quote_all() {
  local out="" arg
  for arg in "$@"; do out+=" $(printf '%q' "$arg")"; done
  printf '%s' "${out# }"
}

# The state of the parts and of the join, one "ID|STATE" a line, IDs as ARRAY_TASK and JOIN, from Slurm's
# accounting. Without an accounting database sacct reads the job completion log, which names the array's
# tasks by their own job numbers: each part writes its number into the work folder for this.
job_states() {
  local work="$1" lines id state file
  if lines=$(sacct -n -P -X -j "$array_job,$join_job" -o JobID,State 2>&1) &&
    ! grep -qi "accounting storage is disabled" <<<"$lines"; then
    printf '%s\n' "$lines"
    return
  fi
  declare -A task_of=()
  for file in "$work"/logs/part-*.jobid; do
    [ -f "$file" ] || continue
    file=${file##*/part-}
    task_of[$(cat "$work/logs/part-$file")]=${file%.jobid}
  done
  while IFS='|' read -r id state; do
    if [ -n "${task_of[$id]:-}" ]; then
      echo "${array_job}_${task_of[$id]}|$state"
    elif [ "$id" = "$join_job" ]; then
      echo "$id|$state"
    fi
  done < <(sacct -c -n -P -o JobID,State 2>/dev/null)
}

# Slurm holds a requeued job back for a couple of minutes before it may start again; the retries are
# bounded, so a watching front end lets a requeued part start at once. The task is named by array and
# index, as the part requeues itself.
release_requeued() {
  local id="${array_job}_$2"
  [ -f "$1/logs/part-$2.jobid" ] && [ ! -f "$1/logs/part-$2.gave-up" ] || return 0
  if [ "$(squeue -h -j "$id" -t PD -o %r 2>/dev/null)" = BeginTime ]; then
    scontrol update JobId="$id" StartTime=now >/dev/null 2>&1 || true
  fi
}

# Prints the progress once; answers 0 when joined, 1 when still running, 2 when a part or the join failed.
report() {
  local work="$1"
  # shellcheck source=/dev/null
  . "$work/jobs"
  local states done=0 failed="" task state
  states=$(job_states "$work")
  declare -A part_state=()
  local join_state=""
  while IFS='|' read -r id state; do
    [ -n "$id" ] || continue
    state=${state%% *}
    if [[ "$id" == "${array_job}_"* ]]; then
      task=${id#"${array_job}_"}
      [[ "$task" =~ ^[0-9]+$ ]] && part_state[$task]=$state
    elif [ "$id" = "$join_job" ]; then
      join_state=$state
    fi
  done <<<"$states"
  for ((task = 1; task <= parts; task++)); do
    state=${part_state[$task]:-PENDING}
    release_requeued "$work" "$task"
    case "$state" in
      COMPLETED) done=$((done + 1)) ;;
      FAILED | TIMEOUT | OUT_OF_MEMORY | CANCELLED | NODE_FAIL | BOOT_FAIL | DEADLINE)
        # A part that will be requeued shows FAILED for a moment: only the last attempt counts.
        if [ -f "$work/logs/part-$task.gave-up" ]; then failed+=" $task"; fi ;;
    esac
  done
  echo "parts done: $done of $parts${join_state:+; join $join_state}"
  if [ -n "$failed" ]; then
    for task in $failed; do
      echo "$prog: part $task of $parts failed after its retries (${part_state[$task]}); its log:" \
        "$work/logs/part-$task.log" >&2
      tail -n 5 "$work/logs/part-$task.log" 2>/dev/null | sed 's/^/  /' >&2 || true
    done
    scancel "$join_job" 2>/dev/null || true
    return 2
  fi
  case "$join_state" in
    COMPLETED)
      if [ -f "$work/joined" ]; then
        echo "wrote $(cat "$work/joined")"
        return 0
      fi ;;
    FAILED | CANCELLED* | TIMEOUT | NODE_FAIL | OUT_OF_MEMORY)
      echo "$prog: the join failed ($join_state); its log: $work/logs/join.log" >&2
      tail -n 5 "$work/logs/join.log" 2>/dev/null | sed 's/^/  /' >&2 || true
      return 2 ;;
  esac
  return 1
}

watch() {
  local work="$1" status=1
  while true; do
    report "$work" && return 0 || status=$?
    [ "$status" -eq 2 ] && return 1
    sleep "${FFGL_FARM_POLL_SECONDS:-10}"
  done
}

parts=4
retries=2
warmup=""
work=""
render=""
sbatch_extra=""
wait_for_end=0
status_folder=""
show_version=0
while [ $# -gt 0 ]; do
  case "$1" in
    --parts) parts=${2:?--parts needs a number}; shift 2 ;;
    --retries) retries=${2:?--retries needs a number}; shift 2 ;;
    --warmup) warmup=${2:?--warmup needs seconds}; shift 2 ;;
    --work) work=${2:?--work needs a folder}; shift 2 ;;
    --render) render=${2:?--render needs a path}; shift 2 ;;
    --sbatch) sbatch_extra=${2:?--sbatch needs options}; shift 2 ;;
    --wait) wait_for_end=1; shift ;;
    --status) status_folder=${2:?--status needs the work folder}; shift 2 ;;
    --version) show_version=1; shift ;;
    -h | --help) usage; exit 0 ;;
    --) shift; break ;;
    *) fail "unknown option '$1' (the renderer's arguments go after --; see --help)" ;;
  esac
done

# The renderer, as an absolute name: --render, else installed or built beside this command, else this
# source tree's build, else on PATH.
find_render() {
  if [ -z "$render" ]; then
    local here candidate
    here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
    for candidate in "$here/ffgl_render" "$here/../../build/ffgl_render" "$(command -v ffgl_render || true)"; do
      if [ -n "$candidate" ] && [ -x "$candidate" ]; then render=$candidate; break; fi
    done
    [ -n "$render" ] || fail "no ffgl_render beside this command, in the source tree's build/ or on PATH; give --render"
  fi
  render=$(cd "$(dirname "$render")" && pwd)/$(basename "$render")
}

if [ "$show_version" -eq 1 ]; then
  find_render
  version=$("$render" --version) || fail "'$render --version' failed"
  version=${version#ffgl_render }
  echo "$prog ${version%%,*}, the Slurm front end of $render"
  exit 0
fi

if [ -n "$status_folder" ]; then
  [ -f "$status_folder/jobs" ] || fail "'$status_folder' holds no submission (no jobs file)"
  if [ "$wait_for_end" -eq 1 ]; then watch "$status_folder"; exit; fi
  report "$status_folder" || [ $? -eq 1 ]
  exit
fi

[[ "$parts" =~ ^[1-9][0-9]*$ ]] || fail "bad --parts '$parts' (expected a whole number from 1)"
[[ "$retries" =~ ^[0-9]+$ ]] || fail "bad --retries '$retries' (expected a whole number from 0)"
[ $# -gt 0 ] || fail "no renderer arguments (give them after --; see --help)"
command -v sbatch >/dev/null || fail "sbatch is not on PATH: this needs a Slurm client"

# What the front end itself needs from the renderer's arguments: the output, the input, the start and
# whether the audio is wanted. Everything else goes to the parts as it is.
output="" input="" seek="" audio=1
render_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    -o | --output) output=${2:?-o needs a file name}; shift 2 ;;
    -i | --input) input=${2:?-i needs an input}; render_args+=("$1" "$2"); shift 2 ;;
    -ss) seek=${2:?-ss needs a time}; render_args+=("$1" "$2"); shift 2 ;;
    -an) audio=0; render_args+=("$1"); shift ;;
    --part | --sweep | --sheet) fail "$1 has no place in a farm render: the farm splits the whole render itself" ;;
    *) render_args+=("$1"); shift ;;
  esac
done
[ -n "$output" ] || fail "-o is needed: the farm joins the parts into it"
find_render

case "$output" in
  *%*) kind=sequence ;;
  *.mp4 | *.MP4 | *.mov | *.MOV | *.mkv | *.MKV | *.webm | *.WEBM) kind=video ;;
  *) fail "'$output' is neither a video (.mp4, .mov, .mkv, .webm) nor a frame pattern: a farm render writes one of those" ;;
esac
output_folder=$(dirname "$output")
mkdir -p "$output_folder"
output=$(cd "$output_folder" && pwd)/$(basename "$output")
if [ "$kind" = video ] && [ -e "$output" ] && [[ ! " ${render_args[*]} " =~ " -y " ]]; then
  fail "'$output' exists; add -y to overwrite it"
fi
[ -n "$work" ] || work="${output%.*}.farm"
[[ "$work" == *%* ]] && work="$output_folder/$(basename "${output%%%*}")frames.farm"
mkdir -p "$work/logs" || fail "cannot make the work folder '$work'"
work=$(cd "$work" && pwd)
rm -f "$work"/logs/* "$work/joined"
if [ -n "$input" ] && [[ "$input" != :* ]] && [ -e "$input" ]; then
  # The nodes open the input by the same name: an absolute one.
  absolute=$(cd "$(dirname "$input")" && pwd)/$(basename "$input")
  for ((k = 0; k < ${#render_args[@]}; k++)); do
    if [ "${render_args[$k]}" = "$input" ]; then render_args[$k]=$absolute; fi
  done
  input=$absolute
fi

extension=${output##*.}
if [ "$kind" = video ]; then
  part_output="$work/part-%a.$extension"
else
  part_output=$output
fi
warmup_args=()
[ -n "$warmup" ] && warmup_args=(--warmup "$warmup")

# The part job: one array task a part. A failure requeues the task until its retries are used up; the
# marker file then tells the front end that the failure is final.
cat >"$work/part.sh" <<EOF
#!/usr/bin/env bash
# A part of a farm render, written by ffgl-farm.sh.
set -u
task=\$SLURM_ARRAY_TASK_ID
attempt=\$((\${SLURM_RESTART_COUNT:-0} + 1))
echo "\$SLURM_JOB_ID" >$(printf '%q' "$work")/logs/part-\$task.jobid
echo "part \$task of $parts, attempt \$attempt of $((retries + 1)) on \$(hostname) at \$(date -u +%FT%TZ)"
out=\$(printf '%s' $(printf '%q' "$part_output") | sed "s/%a/\$(printf '%04d' "\$task")/")
$(quote_all "$render") $(quote_all "${render_args[@]}") $(quote_all "${warmup_args[@]}") --part "\$task/$parts" -o "\$out" -y -q
status=\$?
if [ \$status -ne 0 ]; then
  if [ "\$attempt" -le $retries ]; then
    echo "part \$task failed (exit status \$status); requeued"
    # An accepted requeue ends this script (a loaded node gets ten minutes to do it); only a refused one
    # goes on to give up. The task is named by array and index: the job number of the array's last
    # task is the array's own, and requeueing that would requeue every part.
    if scontrol requeue "\${SLURM_ARRAY_JOB_ID}_\$task"; then sleep 600; fi
  fi
  echo "part \$task failed (exit status \$status) after \$attempt attempts"
  touch $(printf '%q' "$work")/logs/part-\$task.gave-up
  exit \$status
fi
echo "part \$task done at \$(date -u +%FT%TZ)"
EOF

# The join: the segments in order by the concat demuxer, stream copy; then the input's audio over the
# whole span, once; then the rename into place.
cat >"$work/join.sh" <<EOF
#!/usr/bin/env bash
# The join of a farm render, written by ffgl-farm.sh.
set -euo pipefail
work=$(printf '%q' "$work")
output=$(printf '%q' "$output")
kind=$kind
echo "join of $parts parts on \$(hostname) at \$(date -u +%FT%TZ)"
started=\$(date +%s.%N)
if [ "\$kind" = sequence ]; then
  echo "\$output: written by the parts" >"\$work/joined"
  exit 0
fi
list="\$work/segments.txt"
: >"\$list"
for ((k = 1; k <= $parts; k++)); do
  segment=\$(printf '%s/part-%04d.$extension' "\$work" "\$k")
  [ -s "\$segment" ] || { echo "missing segment \$segment" >&2; exit 1; }
  echo "file '\$segment'" >>"\$list"
done
joined="\$work/joined-video.$extension"
ffmpeg -nostdin -hide_banner -v error -y -f concat -safe 0 -i "\$list" -map 0:v -c copy "\$joined"
temporary="\$output.tmp\$\$.$extension"
faststart=()
case "$extension" in mp4 | mov | MP4 | MOV) faststart=(-movflags +faststart) ;; esac
audio_file=$(printf '%q' "$input")
audio_codec=""
if [ $audio -eq 1 ] && [ -n "\$audio_file" ] && [ -f "\$audio_file" ]; then
  audio_codec=\$(ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of csv=p=0 "\$audio_file" | head -n 1)
fi
if [ -n "\$audio_codec" ]; then
  # The audio spans the frames: their count over their rate, from the joined video itself.
  frames=\$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "\$joined")
  rate=\$(ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate -of csv=p=0 "\$joined")
  length=\$(awk -v f="\$frames" -v r="\$rate" 'BEGIN { split(r, q, "/"); printf "%.6f", f * (q[2] ? q[2] : 1) / q[1] }')
  case "$extension/\$audio_codec" in
    mkv/* | mp4/aac | mp4/mp3 | mp4/alac | mov/aac | mov/mp3 | mov/alac | webm/opus | webm/vorbis) audio=(-c:a copy) ;;
    webm/*) audio=(-c:a libopus -b:a 128k) ;;
    *) audio=(-c:a aac -b:a 192k) ;;
  esac
  start=()
  [ -n $(printf '%q' "$seek") ] && start=(-ss $(printf '%q' "$seek"))
  ffmpeg -nostdin -hide_banner -v error -y -i "\$joined" "\${start[@]}" -t "\$length" -i "\$audio_file" \\
    -map 0:v -map 1:a:0 -shortest -c:v copy "\${audio[@]}" "\${faststart[@]}" "\$temporary"
else
  ffmpeg -nostdin -hide_banner -v error -y -i "\$joined" -map 0:v -c copy "\${faststart[@]}" "\$temporary"
fi
mv -f "\$temporary" "\$output"
rm -f "\$joined" "\$list" "\$work"/part-*.$extension
echo "\$output" >"\$work/joined"
echo "joined in \$(awk -v a="\$started" -v b="\$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }') s"
EOF
chmod +x "$work/part.sh" "$work/join.sh"

# shellcheck disable=SC2086
array_job=$(sbatch --parsable --job-name=ffgl-part --array="1-$parts" --requeue --open-mode=append \
  --output="$work/logs/part-%a.log" $sbatch_extra "$work/part.sh") || fail "sbatch refused the parts"
array_job=${array_job%%;*}
# shellcheck disable=SC2086
join_job=$(sbatch --parsable --job-name=ffgl-join --dependency="afterok:$array_job" --kill-on-invalid-dep=yes \
  --output="$work/logs/join.log" $sbatch_extra "$work/join.sh") || {
  scancel "$array_job"
  fail "sbatch refused the join"
}
join_job=${join_job%%;*}
cat >"$work/jobs" <<EOF
array_job=$array_job
join_job=$join_job
parts=$parts
EOF
echo "submitted $parts parts (job $array_job) and their join (job $join_job); work folder $work"
echo "progress: $0 --status $work"
if [ "$wait_for_end" -eq 1 ]; then watch "$work"; fi
