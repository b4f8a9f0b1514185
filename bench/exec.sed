# The soak and the steady-state benchmark count reference.conf's processes
# with a shell command (as the layout did before it cut the field out
# itself), so they go on running an exec worker: its fork, its shared
# memory, the shells it reaps.
s|^    expression L = file::readline('/proc/loadavg'.*$|    expression exec('cut -d" " -f4 /proc/loadavg', 5000)|
