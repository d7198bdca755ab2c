# The scheduler: a call's work as units with weights, cut into chunks that
# run here or on the workers (R/workers.R) as this call's measurements show
# it pays; and the call's one progress bar.

# ---- the scheduler -----------------------------------------------------------

# A task is n units of work (pairs, windows, jobs) with relative weights,
# cut into chunks of consecutive units: `here(s)` does units s in this
# process; `pack(s)` makes the small job that sends them; in a worker,
# `remote(job, state)` does them and `encode()`s the answer, which
# `decode()` turns back into what here(s) gives. `state` (what every chunk
# shares: tables, a long reference, parameters) goes to each socket worker
# once a call. Returns the chunks' answers in unit order.
spread_units <- function(task, workers, meter) {
  n <- task$n
  if (n == 0L) return(list())
  st <- new.env(parent = emptyenv())
  st$cum <- cumsum(as.numeric(task$weight))
  st$at <- 0L
  st$from <- integer()
  st$to <- integer()
  st$parts <- list()
  st$here <- c(seconds = 0, weight = 0)
  st$ship <- c(seconds = 0, weight = 0)
  meter_add(meter, st$cum[n])
  forced <- identical(worker_seconds(), 0) && workers$engine != "serial"
  st$probe <- !forced
  if (!forced) {
    # A first measurement: one unit (which also pays what a first call
    # costs, and is not counted once more is measured), then chunks of a
    # millisecond, here.
    run_here(st, task, meter, 0)
    first <- st$here
    while (st$at < n && st$here[["seconds"]] - first[["seconds"]] < 0.002) {
      run_here(st, task, meter, 0.001)
    }
    if (st$here[["weight"]] > first[["weight"]]) st$here <- st$here - first
    st$rate <- here_rate(st)
    if (!is.null(task$key)) here_rates[[task$key]] <- st$rate
    rest <- st$rate * weight_left(st)
    meter_show(meter, rest)
    if (st$at == n || workers$engine == "serial" || rest < (worker_seconds() %||% 0.05) ||
        ship_ratio(st, task) >= ship_limit || shipped_dear(st, task, workers) ||
        rest < 4 * state_seconds(st, task, workers) || !jobs_pay(workers, rest)) {
      finish_here(st, task, meter, again = rest > 0.5)
      return(chunk_parts(st))
    }
  }
  spread_loop(st, task, workers, meter, forced)
  chunk_parts(st)
}

# Shipping pays while it costs this process less than this fraction of
# aligning the same work here: what it saves is shared with the time the
# workers take from this process on a busy machine, and with the call's
# end (the last answers, joining the parts). Measured on 8 workers (the
# probe's ratio; the speed-up when shipped): local pairs 0.06-0.17
# (2.5-4.7x), reads against a long reference 0.06 (6.6x); edit pairs of
# 150 B 0.2-0.48 and of 1 kB 0.4, whose calls then took 0.8-1.1x serial: a
# pair that costs this process more than a quarter of aligning it stays
# here.
ship_limit <- 0.25

# What a job costs this process on each kind of worker, measured over this
# session's jobs: seconds spent sending jobs and reading and decoding their
# answers, and the number of jobs (a future costs milliseconds, a socket's
# job a fraction of one).
job_costs <- new.env(parent = emptyenv())

job_cost <- function(engine) {
  got <- job_costs[[engine]]
  if (is.null(got)) NA_real_ else got[["seconds"]] / got[["jobs"]]
}

count_job <- function(engine, seconds, jobs = 1) {
  job_costs[[engine]] <- (job_costs[[engine]] %||% c(seconds = 0, jobs = 0)) +
    c(seconds, jobs)
}

# Does a job pay its own cost, for `rest` seconds of work here? A job of a
# future or of a cluster has a cost of its own that the probe cannot see
# (starting a future; a cluster's worker that sends its answer in pieces):
# a worker's share of the rest must hold ten times what a job has cost
# this process. The first futures of a session, whose cost is not known
# yet, go only to a call of half a second or more. (A job of the package's
# workers costs in proportion to what it carries, which the probe
# measures.)
jobs_pay <- function(workers, rest) {
  if (identical(worker_seconds(), 0) || workers$engine == "pool") return(TRUE)
  cost <- job_cost(workers$engine)
  if (is.na(cost)) return(workers$engine != "future" || rest >= 0.5)
  k <- if (is.na(workers$count)) 8 else workers$count
  rest / (k + 1) >= 10 * cost
}

# What shipping has cost this process in this session, over aligning the
# same work, by kind of task, kind of worker and size of unit (factors of
# 2): measured over whole calls (sending, reading, decoding), it can be
# several times the probe's figure. Shipped on 8 workers: local pairs
# 0.12-0.27 (2.7-5.2x); edit pairs of 150 B 0.52-0.74 (1.1-1.3x); local
# pairs on a socket cluster, whose answers wait for acknowledgements,
# 1.4-2.6 (0.4-0.7x). At half of aligning or more, later calls of the kind
# stay here; each such call lowers the figure by a twentieth, so that shipping
# is measured again after a few calls (the machine may have been busy).
shipped_ratios <- new.env(parent = emptyenv())

shipped_key <- function(st, task, engine) {
  if (is.null(task$key)) return(NULL)
  size <- round(log2(max(st$cum[length(st$cum)] / length(st$cum), 1)))
  paste(task$key, engine, size)
}

shipped_dear <- function(st, task, workers) {
  key <- shipped_key(st, task, workers$engine)
  ratio <- if (!is.null(key)) shipped_ratios[[key]]
  if (is.null(ratio) || ratio < 2 * ship_limit) return(FALSE)
  shipped_ratios[[key]] <- ratio * 0.95
  TRUE
}

# Keeps what a call's shipping cost, from a call of half a second or more
# that shipped four chunks a worker (in a shorter one the first jobs'
# costs, paid once a call, weigh too much), unless the cost is given
# (velmora.ship_cost).
count_shipped <- function(st, task) {
  key <- shipped_key(st, task, st$engine)
  if (is.null(key) || st$chunks < 4L * st$count || st$rate * st$cum[task$n] < 0.5 ||
      !is.null(getOption("velmora.ship_cost"))) {
    return(invisible())
  }
  shipped_ratios[[key]] <- st$ship[["seconds"]] / max(st$ship[["weight"]] * st$rate, 1e-300)
  invisible()
}

# Seconds a unit of weight took here in this session's last probe, by kind
# of task: a call that this predicts to be short is not probed again.
here_rates <- new.env(parent = emptyenv())

# Is a call of `weight` (a sum of its units' weights) predicted by an
# earlier call of the session to take well below worker_seconds() here?
predicted_short <- function(key, weight) {
  rate <- here_rates[[key]]
  limit <- worker_seconds()
  !is.null(rate) && !identical(limit, 0) && rate * weight < (limit %||% 0.05) / 4
}

# Seconds, to the microsecond (proc.time() counts milliseconds).
clock <- function() as.numeric(Sys.time())

`%||%` <- function(x, y) if (is.null(x)) y else x

chunk_parts <- function(st) st$parts[order(st$from)]

here_rate <- function(st) st$here[["seconds"]] / max(st$here[["weight"]], 1e-300)

# The next chunk: units from st$at + 1 worth about `seconds` here (at least
# one unit), or a `weight`; marks them taken.
take_units <- function(st, seconds, weight = NULL, bytes = Inf) {
  done <- if (st$at > 0L) st$cum[st$at] else 0
  if (is.null(weight)) {
    rate <- here_rate(st)
    # (Nothing measured: one unit to measure, or a sixteenth of the work.)
    weight <- if (rate > 0) seconds / rate else if (seconds > 0) st$cum[length(st$cum)] / 16 else 0
  }
  # (Searched among the next 1024 units at most: findInterval() checks that
  # what it searches is sorted, a pass over it each chunk.)
  ahead <- (st$at + 1L):min(length(st$cum), st$at + 1024L)
  last <- if (is.infinite(weight)) length(st$cum) else
    st$at + findInterval(done + weight, st$cum[ahead])
  if (is.finite(bytes) && !is.null(st$bytes)) {
    sent <- if (st$at > 0L) st$bytes[st$at] else 0
    last <- min(last, st$at + findInterval(sent + bytes, st$bytes[ahead]))
  }
  to <- min(length(st$cum), max(st$at + 1L, last))
  s <- (st$at + 1L):to
  st$at <- to
  s
}

units_weight <- function(st, s) units_sum(st$cum, s)

# The weight of the units not yet taken.
weight_left <- function(st) st$cum[length(st$cum)] - if (st$at > 0L) st$cum[st$at] else 0

# The sum over units s of what `cumulative` sums up to each unit.
units_sum <- function(cumulative, s) {
  cumulative[s[length(s)]] - if (s[1L] > 1L) cumulative[s[1L] - 1L] else 0
}

# Does the rest here: as one chunk, as the serial path does, unless a
# progress bar shows (chunks of a tenth of a second, to move it). `again`:
# a task that gathers its own answers (task$keep) does the probe's units
# once more, so that one chunk gives the whole answer and no columns are
# made to gather it: in a call of seconds, that spares a collection of a
# large heap (a few tenths of a second at 10^6 pairs), for the probe's few
# milliseconds.
finish_here <- function(st, task, meter, again = FALSE) {
  if (again && is.null(meter$bar) && !is.null(task$keep)) {
    st$at <- 0L
    st$from <- st$to <- integer()
    st$parts <- list()
  }
  end_probe(st, task)
  if (is.null(meter$bar)) {
    if (st$at < task$n) run_here(st, task, meter, 0, Inf)
  } else {
    while (st$at < task$n) run_here(st, task, meter, 0.1)
  }
}

# Does a chunk in this process, timed.
run_here <- function(st, task, meter, seconds, weight = NULL) {
  s <- take_units(st, seconds, weight)
  start <- clock()
  part <- task$here(s)
  st$here <- st$here + c(clock() - start, units_weight(st, s))
  keep_part(st, task, s, part, meter)
}

keep_part <- function(st, task, s, part, meter) {
  st$from <- c(st$from, s[1L])
  st$to <- c(st$to, s[length(s)])
  st$last <- part
  put_part(st, task, length(st$from), s, part)
  meter_tick(meter, units_weight(st, s))
}

# A chunk's answer goes to task$keep(s, part) where the task gathers its
# answers itself (into columns made once, so that the parts and their
# joining never hold the result twice), and is then only marked done; else
# it is kept in st$parts. The probe's few parts are kept as they are until
# the call goes on in chunks (end_probe()): a call that stays here does
# them again in its one chunk, and makes no columns for them.
put_part <- function(st, task, id, s, part) {
  if (is.null(task$keep) || isTRUE(st$probe)) {
    st$parts[[id]] <- part
  } else {
    task$keep(s, part)
    st$parts[[id]] <- TRUE
  }
}

end_probe <- function(st, task) {
  if (!isTRUE(st$probe)) return(invisible())
  st$probe <- FALSE
  if (is.null(task$keep)) return(invisible())
  for (id in seq_along(st$parts)) {
    task$keep(st$from[id]:st$to[id], st$parts[[id]])
    st$parts[[id]] <- TRUE
  }
}

# What this process spends to ship a unit of weight, over what it spends
# to do it: measured on the last chunk done here (packing its job, reading
# back its encoded answer), or as given by the option velmora.ship_cost.
ship_ratio <- function(st, task) {
  given <- getOption("velmora.ship_cost")
  if (!is.null(given)) return(given)
  k <- length(st$from)
  s <- st$from[k]:st$to[k]
  encoded <- task$encode(st$last)
  # (The least of three: a collection during one would count as shipping.)
  spent <- min(vapply(1:3, function(i) {
    start <- clock()
    invisible(serialize(task$pack(s), NULL, xdr = FALSE))
    invisible(task$decode(unserialize(serialize(encoded, NULL, xdr = FALSE))))
    clock() - start
  }, 0))
  st$ratio <- (spent / units_weight(st, s)) / max(here_rate(st), 1e-300)
  st$ratio
}

# Seconds this process spends sending the shared inputs to the workers:
# serialising them once, timed, for each worker (kept for the call).
state_seconds <- function(st, task, workers) {
  start <- clock()
  st$state <- serialize(task$state, NULL, xdr = FALSE)
  (clock() - start) * (if (is.na(workers$count)) 8 else workers$count)
}

# Feeds the workers, reads their answers and works here in between, until
# every unit is done. Forced: every chunk to the workers.
spread_loop <- function(st, task, workers, meter, forced) {
  end_probe(st, task)
  wire <- transport(workers)
  # An interrupt or an error ends the package's workers, started or starting.
  done <- FALSE
  on.exit(if (!done && wire$own) pool_stop())
  rest <- here_rate(st) * (st$cum[task$n] - st$cum[max(st$at, 1L)])
  nodes <- wire$nodes(launch = forced || rest > 0.5, wait = forced)
  if (!forced && length(nodes) == 0L && !(wire$own && pool$pending > 0L)) {
    finish_here(st, task, meter)
    done <- TRUE
    return(invisible())
  }
  # Bytes a unit adds to its job (a function: a call that stays here never
  # makes them): a job queued behind another on a cluster's worker stays
  # below 32 kB, so that sending it never waits for the worker.
  st$bytes <- if (is.null(task$bytes)) NULL else cumsum(as.numeric(task$bytes()))
  st$loop <- NULL
  st$engine <- workers$engine
  st$count <- max(1L, length(nodes), workers$count, na.rm = TRUE)
  # A first call on futures or a cluster sends one job and waits for its
  # answer before sending more: what a job costs there is not known yet.
  st$trial <- !wire$own && !forced && is.na(job_cost(workers$engine))
  st$chunks <- 0L
  st$got <- 0
  st$start <- clock()
  st$paid <- c(seconds = 0, weight = 0)
  call <- list(token = call_token(), state = st$state)
  if (!wire$future && is.null(call$state)) call$state <- serialize(task$state, NULL, xdr = FALSE)
  hold <- list()
  repeat {
    if (wire$own && pool$pending > 0L) {
      nodes <- wire$nodes(FALSE, FALSE)
      # (What shipping gives is measured once every worker has started.)
      st$loop <- NULL
    }
    hold <- feed_nodes(st, task, wire, nodes, hold, call, forced)
    busy <- which(vapply(hold, function(h) length(h$chunks) > 0L, TRUE))
    if (st$at >= task$n && (length(busy) == 0L || all_parts(st))) break
    ready <- if (length(busy)) busy[wire$ready(nodes[busy], 0)] else integer()
    if (length(ready) == 0L && st$at < task$n && (!forced || length(busy) == 0L)) {
      # Half the last chunk sent (a millisecond at least), so that the
      # workers' queues never run dry meanwhile; longer while no worker has
      # connected yet or once shipping no longer pays.
      if (length(st$sent) && ship_pays(st)) {
        run_here(st, task, meter, 0, max(st$sent / 2, 0.001 / max(here_rate(st), 1e-300)))
      } else if (length(st$sent) && length(busy) == 0L) {
        # Shipping has stopped paying and every answer is in.
        pause_shipping(st, task, meter, wire)
      } else {
        run_here(st, task, meter, 0.02)
      }
      next
    }
    # The package's workers only (and not when all work is sent to them):
    # rather than wait for the last chunks, do them here too; the first
    # answer counts (the workers' later ones are skipped by the next call).
    redo <- length(ready) == 0L && wire$own && !forced
    if (redo && redo_chunk(st, task, hold[busy], meter)) next
    if (length(ready) == 0L) ready <- busy[wire$ready(nodes[busy], 1)]
    if (length(ready) == 0L) check_answering(hold[busy], wire)
    for (i in ready) hold[[i]] <- read_answer(st, task, wire, nodes[[i]], hold[[i]], call, meter)
  }
  if (!forced) count_shipped(st, task)
  done <- TRUE
  invisible()
}

# The package's workers: work here for twice as long as the loop has run,
# then shipping is measured afresh. A socket's stall of a fifth of a
# second, a collection or the workers' first jobs can make a few chunks
# look dear, and a call that stopped shipping for good on them would run
# serially; work that shipping truly does not pay for loses a few chunks
# each time, ever further apart. The rest here once it is less than the
# next stretch, and on a cluster or futures, whose jobs cost this process
# milliseconds each and whose dear shipping lasts (a cluster's answers wait
# for acknowledgements).
pause_shipping <- function(st, task, meter, wire) {
  stretch <- 2 * (clock() - st$start)
  left <- here_rate(st) * weight_left(st)
  if (!wire$own || left < stretch) return(finish_here(st, task, meter))
  end <- clock() + stretch
  while (st$at < task$n && clock() < end) {
    run_here(st, task, meter, if (is.null(meter$bar)) end - clock() else 0.1)
  }
  st$loop <- NULL
  st$paid <- st$ship
}

call_token <- function() {
  pool$calls <- (pool$calls %||% 0) + 1
  sprintf("%d-%.0f-%.0f", Sys.getpid(), as.numeric(Sys.time()) * 1e6, pool$calls)
}

# Sends chunks to every node with room: three jobs in flight a worker of
# the package (which reads ahead), two a cluster's (the second only when
# it is small enough to wait in the socket's buffers, so that a large job
# and a large answer can never block each other), one a future. Shipping
# stops where it costs this process more than working.
feed_nodes <- function(st, task, wire, nodes, hold, call, forced) {
  for (i in seq_along(nodes)) {
    if (i > length(hold)) hold[[i]] <- list(chunks = integer(), since = 0, kept = FALSE)
    h <- hold[[i]]
    while (st$at < task$n && length(h$chunks) < wire$depth && (forced || ship_pays(st)) &&
           !(st$trial && st$chunks > 0L && is.null(st$loop))) {
      seconds <- chunk_seconds(st, task, wire, length(nodes))
      # (Forced: four chunks a socket worker, one a future.)
      pieces <- if (wire$future) length(nodes) else 4 * length(nodes)
      s <- if (forced) take_units(st, 0, st$cum[task$n] / pieces) else
        take_units(st, seconds, bytes = if (length(h$chunks) == 0L) wire$job_bytes else
                     min(wire$job_bytes, wire$queued_bytes))
      if (!h$kept && !wire$future) {
        # (A cost of the call, not of the chunk: see state_seconds().)
        wire$send(nodes[[i]], keep_state, list(call$token, call$state), list(call$token, 0L))
        h$kept <- TRUE
      }
      start <- clock()
      job <- task$pack(s)
      if (length(h$chunks) > 0L && job_bytes(st, s) > wire$queued_bytes) {
        st$at <- s[1L] - 1L
        break
      }
      st$from <- c(st$from, s[1L])
      st$to <- c(st$to, s[length(s)])
      id <- length(st$from)
      args <- if (wire$future) list(call$token, job, task$state) else list(call$token, job)
      wire$send(nodes[[i]], run_remote, args, list(call$token, id))
      if (length(h$chunks) == 0L) h$since <- clock()
      h$chunks <- c(h$chunks, id)
      count_job(st$engine, clock() - start)
      st$ship <- st$ship + c(clock() - start, units_weight(st, s))
      st$sent <- units_weight(st, s)
      st$chunks <- st$chunks + 1L
    }
    hold[[i]] <- h
  }
  hold
}

# What shipping costs this process: all the time the loop spent not
# aligning here (packing, sockets, answers, decoding, collection, the loop
# itself) since the first answer came back, over the weight sent since,
# against the rate measured here before any worker ran. Before that (the
# first jobs and the shared inputs are a cost of the call, paid once) and
# until a few more chunks have gone: the probe's estimate.
ship_pays <- function(st) {
  given <- getOption("velmora.ship_cost")
  if (!is.null(given)) return(given < ship_limit)
  if (is.null(st$ratio)) return(TRUE)
  if (is.null(st$loop)) return(st$ratio < ship_limit)
  # From the first answer on: shipping that has cost this process more than
  # aligning the same work (a cluster's worker that sends its answer in
  # pieces makes the reading wait some 40 ms) cannot pay. (Counted since
  # shipping last started: see pause_shipping().)
  paid <- st$ship - st$paid
  if (paid[["seconds"]] > paid[["weight"]] * st$rate) return(FALSE)
  # A job of a future or a cluster must also pay its own cost.
  rest <- st$rate * weight_left(st)
  if (!jobs_pay(list(engine = st$engine, count = st$count), rest)) return(FALSE)
  if (st$chunks - st$loop[["chunks"]] < min(8L, st$count)) return(st$ratio < ship_limit)
  elapsed <- clock() - st$loop[["start"]]
  spent <- elapsed - (st$here[["seconds"]] - st$loop[["here"]])
  sent <- st$ship[["weight"]] - st$loop[["weight"]]
  # The speed-up over this process's rate alone: the workers also slow this
  # process down on a busy machine, which the cost above does not see; and
  # a collection or a descheduling can make a few chunks look costly, so
  # that work done well above that rate keeps shipping.
  done <- st$here[["weight"]] - st$loop[["done"]] + st$got - st$loop[["got"]]
  gain <- done * st$rate / max(elapsed, 1e-300)
  gain > 1.5 || (gain > 1.1 && spent / max(sent, 1e-300) / max(st$rate, 1e-300) < ship_limit)
}

# Seconds of work in a chunk for a worker: at most 20 ms, so that answers
# flow and the last chunks end together; a future, which costs much more
# to start, takes a share of what is left.
chunk_seconds <- function(st, task, wire, k) {
  rest <- here_rate(st) * weight_left(st)
  # (A job of a future or a cluster holds ten times what it costs this
  # process, where that is known: see jobs_pay().)
  least <- if (wire$own) NA else 10 * job_cost(st$engine)
  if (is.na(least)) least <- 0
  if (wire$future) return(max(0.05, least, rest / (k + 1)))
  max(0.002, least, min(0.02, rest / (4 * (k + 1))))
}

# Bytes that units s add to their job (0 for a task that does not say).
job_bytes <- function(st, s) if (is.null(st$bytes)) 0 else units_sum(st$bytes, s)

# Reads one answer of a node; returns the node's holdings. Reading counts
# as a cost of shipping: the node has said that its answer is there, and a
# socket whose worker sends in pieces can make this process wait for the
# last one.
read_answer <- function(st, task, wire, node, h, call, meter) {
  start <- clock()
  got <- tryCatch(wire$receive(node), error = function(e) wire$fail(conditionMessage(e)))
  if (!identical(got$tag[[1L]], call$token)) {
    # (An answer to a chunk that an earlier call also did itself.)
    if (wire$own) return(h)
    stop("the cluster sent results of an earlier call that was interrupted: ",
         "stop it with parallel::stopCluster() and make a new one", call. = FALSE)
  }
  if (!got$success) wire$fail(paste("a worker's error:", as.character(got$value)))
  id <- got$tag[[2L]]
  if (id == 0L) return(h)
  h$chunks <- setdiff(h$chunks, id)
  h$since <- clock()
  if (id <= length(st$parts) && !is.null(st$parts[[id]])) return(h)
  s <- st$from[id]:st$to[id]
  put_part(st, task, id, s, task$decode(got$value))
  count_job(st$engine, clock() - start, 0)
  st$ship <- st$ship + c(clock() - start, 0)
  st$got <- st$got + units_weight(st, s)
  if (is.null(st$loop)) {
    st$loop <- c(start = clock(), here = st$here[["seconds"]], done = st$here[["weight"]],
                 weight = st$ship[["weight"]], got = st$got, chunks = st$chunks)
  }
  meter_tick(meter, units_weight(st, s))
  h
}

all_parts <- function(st) {
  length(st$parts) == length(st$from) && !any(vapply(st$parts, is.null, TRUE))
}

# Does here the last chunk in flight that no answer or earlier redo has
# done; FALSE when there is none.
redo_chunk <- function(st, task, hold, meter) {
  ids <- unlist(lapply(hold, `[[`, "chunks"))
  ids <- ids[vapply(ids, function(id) id > length(st$parts) || is.null(st$parts[[id]]), TRUE)]
  if (length(ids) == 0L) return(FALSE)
  id <- ids[length(ids)]
  s <- st$from[id]:st$to[id]
  start <- clock()
  part <- task$here(s)
  st$here <- st$here + c(clock() - start, units_weight(st, s))
  put_part(st, task, id, s, part)
  meter_tick(meter, units_weight(st, s))
  TRUE
}

# Fails the call when a busy worker has answered nothing for the timeout.
check_answering <- function(hold, wire) {
  waited <- clock() - min(vapply(hold, `[[`, 0, "since"))
  if (waited > worker_timeout()) {
    wire$fail(sprintf(paste0("a worker answered nothing for %.0f seconds (stopped or hung? ",
                             "options(velmora.worker_timeout) sets how long to wait)"), waited))
  }
}

# ---- progress ----------------------------------------------------------------

# One bar a call, whatever passes it makes: `meter_open()` at the call's
# start, each pass adds its weight (meter_add) and ticks it off
# (meter_tick); the bar shows once some pass finds the call long
# (meter_show). Nothing a display does can fail the call: a display that
# errors is dropped and the work goes on. The bar ends with `envir`.
meter_open <- function(progress, envir) {
  meter <- new.env(parent = emptyenv())
  meter$on <- isTRUE(progress)
  meter$total <- 0
  meter$done <- 0
  meter$envir <- envir
  meter
}

meter_add <- function(meter, weight) {
  if (is.null(meter)) return(invisible())
  meter$total <- meter$total + weight
  meter_draw(meter, total = TRUE)
}

meter_tick <- function(meter, weight) {
  if (is.null(meter)) return(invisible())
  meter$done <- meter$done + weight
  meter_draw(meter)
}

meter_show <- function(meter, seconds) {
  # (cli's own option for the delay can only bring the threshold closer.)
  after <- min(0.5, getOption("cli.progress_show_after", 0.5))
  if (is.null(meter) || !meter$on || !is.null(meter$bar) || seconds < after) return(invisible())
  # Shown at once (cli waits two seconds by default): the call is known to
  # be long.
  meter$bar <- tryCatch({
    id <- cli::cli_progress_bar("Aligning", total = meter$total, clear = TRUE,
                                auto_terminate = FALSE, .envir = meter$envir)
    cli::cli_progress_update(set = meter$done, id = id, force = TRUE, .envir = meter$envir)
    id
  }, error = function(e) NULL)
  invisible()
}

meter_draw <- function(meter, total = FALSE) {
  if (is.null(meter$bar)) return(invisible())
  tryCatch({
    if (total) {
      cli::cli_progress_update(set = meter$done, total = meter$total, id = meter$bar,
                               .envir = meter$envir)
    } else {
      cli::cli_progress_update(set = min(meter$done, meter$total), id = meter$bar,
                               .envir = meter$envir)
    }
  }, error = function(e) meter$bar <- NULL)
  invisible()
}

