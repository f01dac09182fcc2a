#!/usr/bin/env bash
# A throwaway one-node Slurm cluster in a folder of its own, for the render farm's tests: a MUNGE daemon
# with its own key and socket, slurmctld and slurmd under the current user (root here: SlurmUser root), no
# cgroups (proctrack/linuxproc, task/none), no accounting database (the job completion log instead).
#   slurm_cluster.sh start FOLDER   writes FOLDER/slurm.conf, starts the three daemons, waits for the node
#   slurm_cluster.sh stop FOLDER    stops the daemons this script started there (by their pid files)
# Clients find the cluster with SLURM_CONF=FOLDER/slurm.conf.
set -euo pipefail

action=${1:?usage: slurm_cluster.sh start|stop FOLDER}
folder=${2:?usage: slurm_cluster.sh start|stop FOLDER}

stop() {
  local name pid
  for name in slurmd slurmctld munged; do
    [ -f "$folder/$name.pid" ] || continue
    pid=$(cat "$folder/$name.pid")
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -9 "$pid" 2>/dev/null || true
    fi
    rm -f "$folder/$name.pid"
  done
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

if [ "$action" = stop ]; then
  stop
  exit 0
fi
[ "$action" = start ] || { echo "usage: slurm_cluster.sh start|stop FOLDER" >&2; exit 2; }
for program in munged slurmctld slurmd sbatch; do
  command -v "$program" >/dev/null || PATH=$PATH:/usr/sbin
  command -v "$program" >/dev/null || { echo "slurm_cluster.sh: $program is missing (packages munge slurmctld slurmd slurm-client)" >&2; exit 1; }
done

mkdir -p "$folder/state" "$folder/spool" "$folder/munge"
folder=$(cd "$folder" && pwd)
# MUNGE wants its key readable by its user alone and its socket folder not writable by others.
chmod 700 "$folder" "$folder/munge"
head -c 1024 /dev/urandom >"$folder/munge/munge.key"
chmod 400 "$folder/munge/munge.key"
socket="$folder/munge/munge.socket"
munged --force --key-file="$folder/munge/munge.key" --socket="$socket" --pid-file="$folder/munged.pid" \
  --log-file="$folder/munge/munged.log" --seed-file="$folder/munge/munged.seed"
for _ in $(seq 50); do [ -S "$socket" ] && break; sleep 0.1; done

user=$(id -un)
host=$(hostname -s)
cpus=$(nproc)
[ "$cpus" -gt 4 ] && cpus=4
cat >"$folder/slurm.conf" <<CONF
ClusterName=zubfarmtest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
SlurmUser=$user
SlurmdUser=$user
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$folder/state
SlurmdSpoolDir=$folder/spool
SlurmctldPidFile=$folder/slurmctld.pid
SlurmdPidFile=$folder/slurmd.pid
SlurmctldLogFile=$folder/slurmctld.log
SlurmdLogFile=$folder/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/filetxt
JobCompLoc=$folder/jobcomp.log
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
MpiDefault=none
ReturnToService=2
MinJobAge=600
SlurmdTimeout=30
NodeName=farmnode NodeHostname=$host NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=farm Nodes=farmnode Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF="$folder/slurm.conf"
slurmctld -f "$SLURM_CONF" -i
slurmd -f "$SLURM_CONF" -N farmnode
for _ in $(seq 100); do
  if sinfo -h -N -o '%T' 2>/dev/null | grep -Eq '^(idle|mixed|allocated)'; then exit 0; fi
  sleep 0.2
done
echo "slurm_cluster.sh: the node did not come up; the logs:" >&2
tail -n 20 "$folder/slurmctld.log" "$folder/slurmd.log" "$folder/munge/munged.log" >&2 || true
stop
exit 1
