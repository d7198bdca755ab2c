# Running many pairs: the loops over the two routines, and one scheduler
# that spreads units of work over this process and the workers as this
# call's measurements show it pays. The package's own workers are R
# processes kept for the session.

#' Alignment over several processes
#'
#' [align_edit()], [align_local()], [edit_matrix()] and [edit_match()] can
#' spread their work over several processes. The results are the same, row
#' for row and in input order, whichever way a batch runs.
#'
#' @section Choosing the workers:
#' \describe{
#'   \item{`cores = k`}{`k` worker processes of the package (R processes
#'     that connect to the session by a local socket, on every platform).
#'     They start in the background at the first call that gains from them
#'     (the call goes on in the session meanwhile and uses each worker as it
#'     connects), serve every later call of the session and end with it; a
#'     worker that died is replaced at the next call. More `cores` than the
#'     machine has are used as given, with a message. While the environment
#'     variable `_R_CHECK_LIMIT_CORES_` is set (as `R CMD check --as-cran`
#'     does) more than 2 is an error, or a warning and 2 when it is
#'     `"warn"`, as in the parallel package. A forked child of the session
#'     ([parallel::mclapply()], [parallel::mcparallel()]) never uses or ends
#'     the session's workers: it runs its calls in itself.}
#'   \item{`cl = cluster`}{the workers of a cluster from
#'     [parallel::makeCluster()], which may live on other machines. Each
#'     worker needs velmora installed where its library path finds it.}
#'   \item{`future = TRUE`}{futures of the plan set with [future::plan()]:
#'     `plan(multisession)` on this machine, `plan(cluster, workers = hosts)`
#'     on others, or a job scheduler through future.batchtools. No random
#'     numbers are drawn, so futures raise no RNG warnings.}
#' }
#'
#' @section When workers are used:
#' A call first aligns a few pairs in the session and times them, and times
#' what sending work to a worker and reading its answer costs the session.
#' Work goes to workers only when the rest of the call would take longer
#' than `getOption("velmora.worker_seconds", 0.05)` seconds here, and
#' shipping a piece of work costs the session less than doing it; the
#' session keeps working between feeding the workers, so that asking for
#' workers never makes a call much slower than running it alone. The
#' package's workers start only for a call whose rest would take more than
#' half a second. `options(velmora.worker_seconds = 0)` sends all the work
#' to the workers (for tests); `options(velmora.ship_cost = r)` replaces
#' the measured ratio of shipping to aligning by `r`.
#'
#' What travels is small: what many pieces of work share (a long
#' reference, a table of strings) goes to each worker once a call; a piece
#' carries indices and coordinates, or the strings of its pairs when they
#' are not shared; windows of long sequences are cut in the workers;
#' results come back as compact columns. Each worker holds up to two
#' pieces at a time, so that it never waits for the session.
#'
#' @section Interrupts, failures and hangs:
#' An interrupt (Ctrl-C) or an error stops the batch. The package's own
#' workers are then ended (also while they start) and new ones start at the
#' next call that needs them. Cluster workers finish the piece in hand; a
#' cluster that has been interrupted is refused by later calls until it is
#' made anew (its connections still hold the interrupted results). A worker
#' that dies during a call (killed, out of memory) ends the call with an
#' error that says so; no partial result is returned. A worker of the
#' package or of a cluster that answers nothing for
#' `getOption("velmora.worker_timeout", 120)` seconds (stopped, hung, its
#' machine gone) counts as dead: the call ends with an error, and the
#' package's workers are replaced at the next call. A worker process of the
#' package that is stopped (state `T`) is replaced before a call uses it.
#'
#' A `future` plan can be left hung by an interrupt: the future framework
#' may still wait for the interrupted futures, so that the next call (of
#' velmora or anything else using the plan) blocks. Reset the plan, which
#' ends its workers, and set it again:
#' ```
#' future::plan(future::sequential)
#' future::plan(future::multisession, workers = 8)
#' ```
#'
#' @section A batch on a Slurm cluster:
#' With the future.batchtools package, each future becomes a job of the
#' scheduler. Write a batchtools template for your site (future.batchtools
#' ships examples, such as `slurm.tmpl`), then:
#' ```
#' library(future)
#' plan(future.batchtools::batchtools_slurm,
#'      template = "slurm.tmpl",
#'      resources = list(ntasks = 1, mem = "1G", time = "00:10:00"))
#' x <- align_local(reads, reference, future = TRUE)
#' ```
#' The jobs need velmora installed in a library their R finds. A future
#' takes a large share of the remaining work (about one part in the number
#' of workers plus one), the session the rest.
#'
#' @section Progress:
#' With `progress = TRUE` one bar per call shows as soon as the call is
#' known to take more than half a second, whatever passes over long
#' sequences the call needs. A display that fails is dropped; the work goes
#' on.
#'
#' @section The random-number state:
#' The routines run in Rcpp's RNG scope, which reads and writes
#' `.Random.seed` on every call, and creates it in a session that has none.
#' The vectorised functions leave the state as they found it, in the
#' session and in every worker, on every path, errors and interrupts
#' included: an absent seed stays absent, an existing seed and RNG kind
#' unchanged. While their loops run, a generator with a small state is
#' selected, since copying the default generator's 626 integers in and out
#' costs about as much as aligning a short pair.
#'
#' @name velmora-workers
NULL

# ---- which workers -----------------------------------------------------------

# How work is spread: list(engine, cl, count), engine one of "serial",
# "pool" (the package's workers), "cluster" and "future"; count the number
# of workers. Nothing here starts a process or probes the machine, unless
# cores above 1 are asked for (then the core count, once a session).
check_workers <- function(cores, cl, future = FALSE) {
  check_whole(cores, "cores", 1L, .Machine$integer.max)
  cores <- as.integer(cores)
  check_flag(future, "future")
  if (future) {
    if (!is.null(cl) || cores > 1L) {
      stop("give only one of 'cores', 'cl' and 'future = TRUE' (set 'cores = 1' ",
           "when getOption(\"velmora.cores\") gives more)", call. = FALSE)
    }
    if (!requireNamespace("future", quietly = TRUE)) {
      stop("'future = TRUE' needs the future package: install.packages(\"future\")",
           call. = FALSE)
    }
    # (The plan's number of workers is asked only when work goes to it.)
    return(list(engine = "future", cl = NULL, count = NA_integer_))
  }
  if (!is.null(cl)) {
    if (!inherits(cl, "cluster") ||
        !all(vapply(cl, function(node) inherits(node$con, "connection"), TRUE))) {
      stop("'cl' must be a cluster from the parallel package (PSOCK or FORK), or NULL",
           call. = FALSE)
    }
    if (cores > 1L) stop("give either 'cores' or 'cl', not both", call. = FALSE)
    return(list(engine = "cluster", cl = cl, count = length(cl)))
  }
  if (cores == 1L) return(serial)
  cores <- limit_cores(cores)
  if (cores == 1L) return(serial)
  list(engine = "pool", cl = NULL, count = cores)
}

serial <- list(engine = "serial", cl = NULL, count = 1L)

# Under R CMD check with _R_CHECK_LIMIT_CORES_ set (to anything but
# "false"), more than two processes are an error, or a warning and two when
# it is "warn". More than the machine's cores: as given, with a message.
limit_cores <- function(cores) {
  check <- tolower(Sys.getenv("_R_CHECK_LIMIT_CORES_", ""))
  if (cores > 2L && nzchar(check) && check != "false") {
    msg <- sprintf("'cores' = %d: at most 2 processes while _R_CHECK_LIMIT_CORES_ is set",
                   cores)
    if (check != "warn") stop(msg, call. = FALSE)
    warning(msg, call. = FALSE)
    cores <- 2L
  }
  if (is.null(pool$machine)) pool$machine <- parallel::detectCores()
  if (!is.na(pool$machine) && cores > pool$machine) {
    message(sprintf("'cores' = %d is more than the %d cores of this machine: %d processes ",
                    cores, as.integer(pool$machine), cores),
            "will share them (slower than 'cores' = ", as.integer(pool$machine), " at best)")
  }
  cores
}

# ---- the package's workers ---------------------------------------------------

# R processes that connect back to a socket of the session: `nodes` (each
# list(con, pid)), `pending` (launched, not yet connected), `server` and
# `port`, and `owner`, the pid of the session they belong to (a forked
# child sees its parent's pool and must leave it alone).
pool <- new.env(parent = emptyenv())
pool$nodes <- list()
pool$pending <- 0L

pool_owned <- function() is.null(pool$owner) || identical(pool$owner, Sys.getpid())

# The connected, running workers (at most k), after accepting those that
# connected since; with `launch`, starts what is missing in the background,
# and with `wait`, waits until every worker is there (or fails).
pool_nodes <- function(k, launch = FALSE, wait = FALSE) {
  if (!pool_owned()) return(list())
  if (length(pool$nodes) && !all(pool_alive())) pool_stop()
  pool_accept(0)
  have <- length(pool$nodes) + pool$pending
  if (launch && have < k) pool_launch(k - have)
  if (wait) {
    started <- FALSE
    on.exit(if (!started) pool_stop())
    end <- Sys.time() + max(60, worker_timeout())
    while (length(pool$nodes) < k && pool$pending > 0L && Sys.time() < end) pool_accept(0.2)
    if (length(pool$nodes) < k) {
      pool_stop()
      stop("the package's workers did not start (is velmora installed in a library ",
           "that Rscript finds?)", call. = FALSE)
    }
    started <- TRUE
  }
  pool$nodes[seq_len(min(k, length(pool$nodes)))]
}

# Starts k workers in the background. Each connects to the session's
# socket and sends its pid; a worker that cannot connect (the session
# ended or was interrupted while they started) exits at once.
pool_launch <- function(k) {
  if (is.null(pool$server)) {
    for (attempt in 0:49) {
      # (Not from the random-number generator, whose state stays the user's.)
      port <- 11000L + (Sys.getpid() + attempt * 97L +
                          as.integer((as.numeric(Sys.time()) * 1000) %% 1000)) %% 1000L
      server <- tryCatch(serverSocket(port), error = function(e) NULL)
      if (!is.null(server)) break
    }
    if (is.null(server)) stop("no free port for the package's workers", call. = FALSE)
    pool$server <- server
    pool$port <- port
    pool$owner <- Sys.getpid()
    if (is.null(pool$finalizer)) {
      reg.finalizer(pool, function(e) pool_stop(), onexit = TRUE)
      pool$finalizer <- TRUE
    }
  }
  code <- sprintf(".libPaths(%s); velmora:::pool_worker(%dL)",
                  paste(deparse(.libPaths()), collapse = ""), pool$port)
  rscript <- file.path(R.home("bin"), "Rscript")
  args <- c("--default-packages=NULL", "-e", shQuote(code))
  pool$pending <- pool$pending + as.integer(k)
  pool$launched <- Sys.time()
  if (.Platform$OS.type == "unix") {
    one <- paste(shQuote(rscript), paste(args, collapse = " "), "</dev/null >/dev/null 2>&1 &")
    system(paste(rep(one, k), collapse = " "))
  } else {
    for (i in seq_len(k)) system2(rscript, args, wait = FALSE, stdout = NULL, stderr = NULL)
  }
  invisible()
}

# Takes the workers that have connected (waiting up to `wait` seconds for
# the first).
pool_accept <- function(wait = 0) {
  while (pool$pending > 0L && isTRUE(socketSelect(list(pool$server), timeout = wait))) {
    con <- socketAccept(pool$server, blocking = TRUE, open = "a+b", options = "no-delay")
    pid <- tryCatch(unserialize(con), error = function(e) NULL)
    pool$pending <- pool$pending - 1L
    if (is.numeric(pid)) {
      pool$nodes <- c(pool$nodes, list(list(con = con, pid = as.integer(pid))))
    } else {
      close(con)
    }
    wait <- 0
  }
  invisible()
}

# Whether each worker process runs and can answer (where that can be asked):
# a killed worker can linger as a zombie (Z, X), a stopped one (T, t) takes
# signals but answers nothing.
pool_alive <- function() {
  pids <- vapply(pool$nodes, `[[`, 0L, "pid")
  if (.Platform$OS.type != "unix") return(rep(TRUE, length(pids)))
  if (!file.exists("/proc/self/stat")) return(tools::pskill(pids, 0L))
  vapply(pids, function(pid) {
    state <- tryCatch(readLines(file.path("/proc", pid, "stat"), warn = FALSE),
                      error = function(e) "")
    grepl("^[0-9]+ \\(.*\\) [^ZXTt]", state[1L])
  }, TRUE)
}

# Ends the package's workers at once, busy, stopped or still starting. In a
# forked child, only forgets its parent's workers.
pool_stop <- function() {
  if (!pool_owned()) {
    pool$nodes <- list()
    pool$pending <- 0L
    pool$server <- NULL
    pool$owner <- NULL
    return(invisible())
  }
  pids <- vapply(pool$nodes, `[[`, 0L, "pid")
  if (length(pids)) tools::pskill(pids, tools::SIGKILL)
  for (node in pool$nodes) try(close(node$con), silent = TRUE)
  # Workers still starting find no socket and exit.
  if (!is.null(pool$server)) try(close(pool$server), silent = TRUE)
  pool$nodes <- list()
  pool$pending <- 0L
  pool$server <- NULL
  invisible()
}

# A worker's life: connect, say its pid, then answer messages of the
# parallel package's socket protocol (see node_send()) until the session's
# socket closes.
pool_worker <- function(port) {
  con <- tryCatch(
    suppressWarnings(socketConnection("localhost", port, blocking = TRUE, open = "a+b",
                                      timeout = 60, options = "no-delay")),
    error = function(e) NULL)
  if (is.null(con)) quit(save = "no", status = 1L)
  serialize(Sys.getpid(), con, xdr = FALSE)
  repeat {
    msg <- tryCatch(unserialize(con), error = function(e) NULL)
    if (!is.list(msg) || !identical(msg$type, "EXEC")) break
    value <- tryCatch(do.call(msg$data$fun, msg$data$args, quote = TRUE),
                      error = function(e) structure(conditionMessage(e), class = "try-error"))
    serialize(list(type = "VALUE", value = value, success = !inherits(value, "try-error"),
                   tag = msg$data$tag), con, xdr = FALSE)
  }
  quit(save = "no")
}

# Seconds a busy worker may answer nothing before it counts as dead.
worker_timeout <- function() {
  given <- getOption("velmora.worker_timeout", 120)
  if (!is.numeric(given) || length(given) != 1L || is.na(given) || given <= 0) {
    stop("getOption(\"velmora.worker_timeout\") must be one number of seconds above 0",
         call. = FALSE)
  }
  given
}

# Seconds of work left below which a call keeps it (NULL: not set). 0
# sends everything to the workers.
worker_seconds <- function() {
  given <- getOption("velmora.worker_seconds")
  if (!is.null(given) &&
      (!is.numeric(given) || length(given) != 1L || is.na(given) || given < 0)) {
    stop("getOption(\"velmora.worker_seconds\") must be one number from 0", call. = FALSE)
  }
  given
}

# ---- the socket protocol -----------------------------------------------------

# The one place that speaks the parallel package's socket protocol (not a
# documented interface; test-workers.R fails if R changes it): a list of
# type "EXEC" in, serialised on the node's connection, a list of type
# "VALUE" (value, success, tag) out. Its exported functions wait for every
# worker and hold one job each; this keeps two jobs in flight a worker.
node_send <- function(con, fun, args, tag) {
  msg <- list(type = "EXEC", data = list(fun = fun, args = args, return = TRUE, tag = tag))
  serialize(msg, con, xdr = FALSE)
}

node_receive <- function(con) {
  got <- unserialize(con)
  list(value = got$value, success = isTRUE(got$success), tag = got$tag)
}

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
  if (!forced) {
    # A first measurement: one unit, then chunks of a millisecond, here.
    run_here(st, task, meter, 0)
    while (st$at < n && st$here[["seconds"]] < 0.002) run_here(st, task, meter, 0.001)
    rest <- here_rate(st) * (st$cum[n] - st$cum[st$at])
    meter_show(meter, rest)
    if (st$at == n || workers$engine == "serial" || rest < (worker_seconds() %||% 0.05) ||
        ship_ratio(st, task) >= 0.8) {
      while (st$at < n) run_here(st, task, meter, 0.1)
      return(chunk_parts(st))
    }
  }
  spread_loop(st, task, workers, meter, forced)
  chunk_parts(st)
}

# Seconds, to the microsecond (proc.time() counts milliseconds).
clock <- function() as.numeric(Sys.time())

`%||%` <- function(x, y) if (is.null(x)) y else x

chunk_parts <- function(st) st$parts[order(st$from)]

here_rate <- function(st) st$here[["seconds"]] / max(st$here[["weight"]], 1e-300)

# The next chunk: units from st$at + 1 worth about `seconds` here (at least
# one unit), or a `weight`; marks them taken.
take_units <- function(st, seconds, weight = NULL) {
  done <- if (st$at > 0L) st$cum[st$at] else 0
  if (is.null(weight)) {
    rate <- here_rate(st)
    weight <- if (rate > 0) seconds / rate else 0
  }
  to <- min(length(st$cum), max(st$at + 1L, findInterval(done + weight, st$cum)))
  s <- (st$at + 1L):to
  st$at <- to
  s
}

units_weight <- function(st, s) st$cum[s[length(s)]] - if (s[1L] > 1L) st$cum[s[1L] - 1L] else 0

# Does a chunk in this process, timed.
run_here <- function(st, task, meter, seconds) {
  s <- take_units(st, seconds)
  start <- clock()
  part <- task$here(s)
  st$here <- st$here + c(clock() - start, units_weight(st, s))
  keep_part(st, s, part, meter)
}

keep_part <- function(st, s, part, meter) {
  st$from <- c(st$from, s[1L])
  st$to <- c(st$to, s[length(s)])
  st$parts[[length(st$from)]] <- part
  meter_tick(meter, units_weight(st, s))
}

# What this process spends to ship a unit of weight, over what it spends
# to do it: measured on the last chunk done here (packing its job, reading
# back its encoded answer), or as given by the option velmora.ship_cost.
ship_ratio <- function(st, task) {
  given <- getOption("velmora.ship_cost")
  if (!is.null(given)) return(given)
  k <- length(st$from)
  s <- st$from[k]:st$to[k]
  encoded <- task$encode(st$parts[[k]])
  start <- clock()
  invisible(serialize(task$pack(s), NULL, xdr = FALSE))
  invisible(task$decode(unserialize(serialize(encoded, NULL, xdr = FALSE))))
  spent <- clock() - start
  st$ship <- c(seconds = spent, weight = units_weight(st, s))
  (spent / units_weight(st, s)) / max(here_rate(st), 1e-300)
}

# Feeds the workers, reads their answers and works here in between, until
# every unit is done. Forced: every chunk to the workers.
spread_loop <- function(st, task, workers, meter, forced) {
  wire <- transport(workers)
  # An interrupt or an error ends the package's workers, started or starting.
  done <- FALSE
  on.exit(if (!done && wire$own) pool_stop())
  rest <- here_rate(st) * (st$cum[task$n] - st$cum[max(st$at, 1L)])
  nodes <- wire$nodes(launch = forced || rest > 0.5, wait = forced)
  if (!forced && length(nodes) == 0L && !(wire$own && pool$pending > 0L)) {
    while (st$at < task$n) run_here(st, task, meter, 0.1)
    done <- TRUE
    return(invisible())
  }
  call <- list(token = call_token(), state = NULL)
  if (!wire$future) call$state <- serialize(task$state, NULL, xdr = FALSE)
  hold <- list()
  repeat {
    if (wire$own && pool$pending > 0L) nodes <- wire$nodes(FALSE, FALSE)
    hold <- feed_nodes(st, task, wire, nodes, hold, call, forced)
    busy <- which(vapply(hold, function(h) length(h$chunks) > 0L, TRUE))
    if (length(busy) == 0L && st$at >= task$n) break
    ready <- if (length(busy)) busy[wire$ready(nodes[busy], 0)] else integer()
    if (length(ready) == 0L && st$at < task$n && (!forced || length(busy) == 0L)) {
      # (Half a worker's chunk, so that answers are read in time; while no
      # worker has connected yet, longer.)
      seconds <- if (length(nodes)) chunk_seconds(st, task, wire, length(nodes)) / 2 else 0.02
      run_here(st, task, meter, seconds)
      next
    }
    if (length(ready) == 0L) ready <- busy[wire$ready(nodes[busy], 1)]
    if (length(ready) == 0L) check_answering(hold[busy], wire)
    for (i in ready) hold[[i]] <- read_answer(st, task, wire, nodes[[i]], hold[[i]], call, meter)
  }
  done <- TRUE
  invisible()
}

call_token <- function() {
  pool$calls <- (pool$calls %||% 0) + 1
  sprintf("%d-%.0f-%.0f", Sys.getpid(), as.numeric(Sys.time()) * 1e6, pool$calls)
}

# Sends chunks to every node with room: two jobs in flight a worker, the
# second only when it is small enough to wait in the socket's buffers (so
# that a large job and a large answer can never block each other), one a
# future. Shipping stops where it costs this process more than working.
feed_nodes <- function(st, task, wire, nodes, hold, call, forced) {
  for (i in seq_along(nodes)) {
    if (i > length(hold)) hold[[i]] <- list(chunks = integer(), since = 0, kept = FALSE)
    h <- hold[[i]]
    while (st$at < task$n && length(h$chunks) < wire$depth && (forced || ship_pays(st))) {
      seconds <- chunk_seconds(st, task, wire, length(nodes))
      s <- if (forced) take_units(st, 0, st$cum[task$n] / (4 * length(nodes))) else
        take_units(st, seconds)
      start <- clock()
      job <- task$pack(s)
      if (length(h$chunks) > 0L && job_bytes(job) > 65536) {
        st$at <- s[1L] - 1L
        break
      }
      if (!h$kept && !wire$future) {
        wire$send(nodes[[i]], keep_state, list(call$token, call$state), list(call$token, 0L))
        h$kept <- TRUE
      }
      st$from <- c(st$from, s[1L])
      st$to <- c(st$to, s[length(s)])
      id <- length(st$from)
      args <- if (wire$future) list(call$token, job, task$state) else list(call$token, job)
      wire$send(nodes[[i]], run_remote, args, list(call$token, id))
      if (length(h$chunks) == 0L) h$since <- clock()
      h$chunks <- c(h$chunks, id)
      st$ship <- st$ship + c(clock() - start, units_weight(st, s))
    }
    hold[[i]] <- h
  }
  hold
}

ship_pays <- function(st) {
  given <- getOption("velmora.ship_cost")
  ratio <- if (!is.null(given)) given else
    st$ship[["seconds"]] / max(st$ship[["weight"]], 1e-300) / max(here_rate(st), 1e-300)
  ratio < 0.8
}

# Seconds of work in a chunk for a worker: at most 20 ms, so that answers
# flow and the last chunks end together; a future, which costs much more
# to start, takes a share of what is left.
chunk_seconds <- function(st, task, wire, k) {
  rest <- here_rate(st) * (st$cum[task$n] - if (st$at > 0L) st$cum[st$at] else 0)
  if (wire$future) return(max(0.05, rest / (k + 1)))
  max(0.002, min(0.02, rest / (4 * (k + 1))))
}

job_bytes <- function(job) sum(vapply(job, function(x) if (is.raw(x)) length(x) else 0, 0))

# Reads one answer of a node; returns the node's holdings.
read_answer <- function(st, task, wire, node, h, call, meter) {
  got <- tryCatch(wire$receive(node), error = function(e) wire$fail(conditionMessage(e)))
  if (!identical(got$tag[[1L]], call$token)) {
    if (wire$own) wire$fail("an answer of another call")
    stop("the cluster sent results of an earlier call that was interrupted: ",
         "stop it with parallel::stopCluster() and make a new one", call. = FALSE)
  }
  if (!got$success) wire$fail(paste("a worker's error:", as.character(got$value)))
  id <- got$tag[[2L]]
  if (id == 0L) return(h)
  # (Reading the message may wait for the worker: only decoding is counted.)
  start <- clock()
  st$parts[[id]] <- task$decode(got$value)
  s <- st$from[id]:st$to[id]
  st$ship <- st$ship + c(clock() - start, 0)
  meter_tick(meter, units_weight(st, s))
  h$chunks <- setdiff(h$chunks, id)
  h$since <- clock()
  h
}

# Fails the call when a busy worker has answered nothing for the timeout.
check_answering <- function(hold, wire) {
  waited <- clock() - min(vapply(hold, `[[`, 0, "since"))
  if (waited > worker_timeout()) {
    wire$fail(sprintf(paste0("a worker answered nothing for %.0f seconds (stopped or hung? ",
                             "options(velmora.worker_timeout) sets how long to wait)"), waited))
  }
}

# In a worker: the state every chunk of a call shares, kept until the
# next call's arrives.
worker_cache <- new.env(parent = emptyenv())

keep_state <- function(token, state) {
  rm(list = ls(worker_cache, all.names = TRUE), envir = worker_cache)
  assign(token, unserialize(state), envir = worker_cache)
  NULL
}

run_remote <- function(token, job, state = NULL) {
  if (is.null(state)) state <- get0(token, envir = worker_cache, inherits = FALSE)
  if (is.null(state)) stop("this worker lost the call's shared inputs", call. = FALSE)
  state$remote(job, state)
}

# The ways to reach workers: nodes(launch, wait) the usable ones,
# send(node, fun, args, tag), ready(nodes, seconds) which have an answer
# (waiting up to `seconds`), receive(node), fail(msg).
transport <- function(workers) {
  switch(workers$engine,
         pool = socket_transport(TRUE, function(launch, wait) {
           pool_nodes(workers$count, launch, wait)
         }),
         cluster = socket_transport(FALSE, function(launch, wait) {
           lapply(workers$cl, function(node) list(con = node$con))
         }),
         future = future_transport())
}

socket_transport <- function(own, nodes) {
  fail <- function(msg) {
    if (!own) {
      stop("the cluster failed: ", msg, " (a cluster whose call was interrupted must be ",
           "made anew)", call. = FALSE)
    }
    ended <- grepl("from connection|to connection|error reading", msg)
    stop("a worker of the package failed: ", msg,
         if (ended) " (a worker process ended: killed, or out of memory?)",
         "; new workers start at the next call", call. = FALSE)
  }
  list(own = own, future = FALSE, depth = 2L, nodes = nodes, fail = fail,
       send = function(node, fun, args, tag) {
         tryCatch(node_send(node$con, fun, args, tag),
                  error = function(e) fail(conditionMessage(e)))
       },
       ready = function(nodes, seconds) socketSelect(lapply(nodes, `[[`, "con"), FALSE, seconds),
       receive = function(node) node_receive(node$con))
}

# Futures of the session's plan, one in flight a worker of the plan.
future_transport <- function() {
  slots <- lapply(seq_len(max(1L, future::nbrOfWorkers())), function(i) new.env())
  fail <- function(msg) stop("a future failed: ", msg, call. = FALSE)
  list(own = FALSE, future = TRUE, depth = 1L, fail = fail,
       nodes = function(launch, wait) slots,
       send = function(node, fun, args, tag) {
         node$tag <- tag
         node$f <- future::future(quote(do.call(fun, args)), substitute = FALSE,
                                  globals = list(fun = fun, args = args),
                                  packages = "velmora", seed = FALSE)
       },
       ready = function(nodes, seconds) {
         end <- clock() + seconds
         repeat {
           got <- vapply(nodes, function(node) future::resolved(node$f), TRUE)
           if (any(got) || clock() >= end) return(got)
           Sys.sleep(0.005)
         }
       },
       receive = function(node) {
         value <- future::value(node$f)
         list(value = value, success = TRUE, tag = node$tag)
       })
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

# ---- the random-number state -------------------------------------------------

# The routine's RNG scope copies `.Random.seed` in and out on every call:
# 626 integers for "Mersenne-Twister", 7 for "L'Ecuyer-CMRG". R takes the
# generator from the seed's first integer (kind + 100 * normal kind + 10000
# * sample kind), so writing a seed of the small kind, other kinds kept, is
# the whole switch; RNGkind() would cost tens of microseconds. An absent
# seed is first made by a call of the routine, so that the kinds in use are
# known. Returns the state as found.
rng_enter <- function(switch = TRUE) {
  absent <- !exists(".Random.seed", envir = globalenv(), inherits = FALSE)
  if (absent && !switch) return(list(seed = NULL, absent = TRUE, switched = FALSE))
  if (absent) rng_read()
  seed <- get(".Random.seed", envir = globalenv(), inherits = FALSE)
  code <- if (is.integer(seed) && length(seed)) seed[1L] else NA_integer_
  twister <- switch && !is.na(code) && code >= 0L && code %% 100L == 3L
  if (twister) assign(".Random.seed", c(code + 4L, 1:6), envir = globalenv())
  list(seed = seed, absent = absent, switched = twister)
}

# The seed as found, read back by one call so that R's generator is its
# kind again (it is what R seeds from once the seed is removed), and
# removed when it was absent.
rng_leave <- function(state) {
  if (!is.null(state$seed)) assign(".Random.seed", state$seed, envir = globalenv())
  if (state$switched) rng_read()
  if (state$absent && exists(".Random.seed", envir = globalenv(), inherits = FALSE)) {
    rm(list = ".Random.seed", envir = globalenv())
  }
}

# One call of the routine on an empty pair: R reads the seed in (making one
# when there is none) and writes it back.
rng_read <- function() invisible(.Call(`_velmora_align_one`, "", "", 0L, FALSE))

# ---- the loops over the routines ---------------------------------------------

# The result columns of each routine, in the routine's order, as one row
# with nothing aligned (NA of each column's type). The loops name their
# columns from here, the windows build their rows from here, and
# align_strands() places its column among them.
result_columns <- list(
  edit = list(score = NA_integer_, resolved = NA, cigar = NA_character_, rescore_ok = NA,
              wellformed_ok = NA),
  local = list(score = NA_integer_, resolved = NA, too_large = NA, a_start = NA_integer_,
               b_start = NA_integer_, a_end = NA_integer_, b_end = NA_integer_,
               cigar = NA_character_, rescore_ok = NA, wellformed_ok = NA))

# The pairs (a[k], b[k]) through the routine of `kind`: "edit" and "local"
# give result_columns' columns; "distance" edit distances (NA above
# args$cap); "nearest" the walk of nearest_loop() over `group`. A
# small-state generator is selected while the loop runs and the
# random-number state restored however it ends.
loop_pairs <- function(kind, a, b, args, group = NULL) {
  if (length(a)) {
    # (The switch costs about as much as a few pairs save.)
    state <- rng_enter(switch = length(a) >= 8L)
    on.exit(rng_leave(state))
  }
  switch(kind,
         edit = edit_loop(a, b, args$max_dist, args$cigar),
         local = local_loop(a, b, args$params, args$cigar),
         distance = distance_loop(a, b, args$cap),
         nearest = nearest_loop(a, b, group, args$cap, args$floor))
}

# The edit routine over the pairs. The fields are copied one by one on
# purpose: a loop over the fields of each result costs several times the R
# layer's whole share of a pair. max_dist has been checked, so the routine
# never answers with its error list.
edit_loop <- function(a, b, max_dist, cigar) {
  n <- length(a)
  score <- integer(n)
  resolved <- logical(n)
  ops <- character(n)
  rescore_ok <- logical(n)
  wellformed_ok <- logical(n)
  for (i in seq_len(n)) {
    r <- .Call(`_velmora_align_one`, a[i], b[i], max_dist, cigar)
    score[i] <- r[[1L]]
    resolved[i] <- r[[2L]]
    ops[i] <- r[[3L]]
    rescore_ok[i] <- r[[4L]]
    wellformed_ok[i] <- r[[5L]]
  }
  stats::setNames(list(score, resolved, ops, rescore_ok, wellformed_ok),
                  names(result_columns$edit))
}

# The local routine over the pairs; its coordinates (from 0, -1 for none)
# become the result's (from 1, NA for none).
local_loop <- function(a, b, params, cigar) {
  n <- length(a)
  match <- params$match
  mismatch <- params$mismatch
  gap_open <- params$gap_open
  gap_extend <- params$gap_extend
  score <- integer(n)
  resolved <- logical(n)
  too_large <- logical(n)
  start_a <- integer(n)
  start_b <- integer(n)
  end_a <- integer(n)
  end_b <- integer(n)
  ops <- character(n)
  rescore_ok <- logical(n)
  wellformed_ok <- logical(n)
  for (i in seq_len(n)) {
    r <- .Call(`_velmora_align_sw_one`, a[i], b[i], match, mismatch, gap_open, gap_extend,
               cigar)
    score[i] <- r[[1L]]
    resolved[i] <- r[[2L]]
    too_large[i] <- r[[3L]]
    start_a[i] <- r[[4L]]
    start_b[i] <- r[[5L]]
    end_a[i] <- r[[6L]]
    end_b[i] <- r[[7L]]
    ops[i] <- r[[8L]]
    rescore_ok[i] <- r[[9L]]
    wellformed_ok[i] <- r[[10L]]
  }
  from_one <- function(x) {
    x[x < 0L] <- NA_integer_
    x + 1L
  }
  stats::setNames(list(score, resolved, too_large, from_one(start_a), from_one(start_b),
                       from_one(end_a), from_one(end_b), ops, rescore_ok, wellformed_ok),
                  names(result_columns$local))
}

# Edit distances, NA above cap.
distance_loop <- function(a, b, cap) {
  n <- length(a)
  d <- integer(n)
  for (i in seq_len(n)) d[i] <- .Call(`_velmora_align_one`, a[i], b[i], cap, FALSE)[[1L]]
  list(dist = d)
}

# The pairs of each query (`group`, pairs of a query together, entries in
# table order) walked with the cap lowered to one below the best distance
# found, stopping once the best reaches `floor`. Only improvements are
# returned; every other pair gets NA.
nearest_loop <- function(a, b, group, cap, floor) {
  la <- nchar(a, "bytes")
  lb <- nchar(b, "bytes")
  n <- length(a)
  d <- rep(NA_integer_, n)
  current <- -1L
  limit <- cap
  for (i in seq_len(n)) {
    if (group[i] != current) {
      current <- group[i]
      limit <- cap
    }
    if (limit < floor || abs(la[i] - lb[i]) > limit) next
    r <- .Call(`_velmora_align_one`, a[i], b[i], limit, FALSE)[[1L]]
    if (!is.na(r)) {
      d[i] <- r
      limit <- r - 1L
    }
  }
  list(dist = d)
}

# ---- pairs -------------------------------------------------------------------

# The pairs (a[ia[k]], b[ib[k]]) through loop_pairs(), `a` and `b` tables
# of strings without NA: the columns, one element per pair, in order. A
# table whose pairs would carry its bytes more often than there are
# workers goes to each worker once (a reference, a recycled string); the
# other side's strings travel with their chunk, as one block of bytes.
pair_columns <- function(kind, a, b, ia, ib, args, workers, meter, group = NULL) {
  if (length(ia) == 0L || (workers$engine == "serial" && !meter$on)) {
    return(loop_pairs(kind, a[ia], b[ib], args, group))
  }
  la <- nchar(a, "bytes")
  lb <- nchar(b, "bytes")
  k <- if (is.na(workers$count)) 8 else workers$count
  share_a <- sum(la[ia]) > k * sum(la, na.rm = TRUE)
  share_b <- sum(lb[ib]) > k * sum(lb, na.rm = TRUE)
  task <- list(
    n = length(ia),
    weight = if (kind == "local") (la[ia] + 1) * (lb[ib] + 1) + 8600 else la[ia] + lb[ib] + 600,
    here = function(s) loop_pairs(kind, a[ia[s]], b[ib[s]], args, group[s]),
    pack = function(s) {
      list(a = if (share_a) ia[s] else writeBin(a[ia[s]], raw(), useBytes = TRUE),
           b = if (share_b) ib[s] else writeBin(b[ib[s]], raw(), useBytes = TRUE),
           m = length(s), group = group[s])
    },
    encode = encode_columns, decode = unserialize,
    state = list(remote = pairs_remote, kind = kind, args = args,
                 a = if (share_a) a, b = if (share_b) b))
  bind_columns(spread_units(task, workers, meter))
}

# A chunk of pairs in a worker: the strings from the shared tables or from
# their block of bytes (NUL terminated, written as they are, whatever their
# encoding mark); the answer as one block too.
pairs_remote <- function(job, state) {
  side <- function(x, table) if (is.raw(x)) readBin(x, "character", job$m) else table[x]
  encode_columns(loop_pairs(state$kind, side(job$a, state$a), side(job$b, state$b),
                            state$args, job$group))
}

encode_columns <- function(cols) serialize(cols, NULL, xdr = FALSE)

# Lists of the same columns joined into one.
bind_columns <- function(parts) {
  if (length(parts) == 1L) return(parts[[1L]])
  lapply(stats::setNames(names(parts[[1L]]), names(parts[[1L]])), function(name) {
    unlist(lapply(parts, `[[`, name), use.names = FALSE)
  })
}

# The result of align_edit() and align_local() from their checked pairs
# (recycled): NA rows where either string is NA.
align_batch <- function(kind, pairs, params, cigar, workers, progress) {
  n <- pairs$n
  meter <- meter_open(progress, environment())
  ia <- rep_len(seq_along(pairs$a), n)
  ib <- rep_len(seq_along(pairs$b), n)
  todo <- which(!is.na(pairs$a)[ia] & !is.na(pairs$b)[ib])
  got <- if (kind == "local") {
    local_columns(pairs$a, pairs$b, ia[todo], ib[todo], params, cigar, workers, meter)
  } else {
    pair_columns("edit", pairs$a, pairs$b, ia[todo], ib[todo],
                 list(max_dist = params$max_dist, cigar = cigar), workers, meter)
  }
  cols <- if (length(todo) == n) got else lapply(got, function(x) {
    out <- rep(x[NA_integer_], n)
    out[todo] <- x
    out
  })
  new_alignments(kind, cols, params, pairs$a, pairs$b)
}

# Local alignments of (a[ia[k]], b[ib[k]]): pairs whose grid exceeds
# window_cells() and that windows can answer go to solve_in_windows(), the
# others through the routine.
local_columns <- function(a, b, ia, ib, params, cigar, workers, meter) {
  la <- as.numeric(nchar(a, "bytes"))
  lb <- as.numeric(nchar(b, "bytes"))
  cells <- window_cells()
  big <- which((la[ia] + 1) * (lb[ib] + 1) > cells & la[ia] > 0 & lb[ib] > 0)
  plans <- lapply(big, function(k) window_plan(la[ia[k]], lb[ib[k]], params, cells))
  planned <- !vapply(plans, is.null, TRUE)
  rows <- big[planned]
  args <- list(params = params, cigar = cigar)
  if (length(rows) == 0L) return(pair_columns("local", a, b, ia, ib, args, workers, meter))
  whole <- setdiff(seq_along(ia), rows)
  got <- pair_columns("local", a, b, ia[whole], ib[whole], args, workers, meter)
  cols <- lapply(result_columns$local, rep_len, length(ia))
  for (name in names(cols)) cols[[name]][whole] <- got[[name]]
  solve_in_windows(cols, a, b, ia, ib, rows, plans[planned], params, cigar, workers, meter)
}

# Edit distances of the pairs (a[k], b[k]), NA above cap: the way
# edit_matrix() and edit_match() reach the routine. With `group` (the query
# of each pair) and `floor`, the nearest-entry walk (nearest_loop()).
pair_distances <- function(a, b, cap, workers, progress, group = NULL, floor = 0L) {
  kind <- if (is.null(group)) "distance" else "nearest"
  meter <- meter_open(progress, environment())
  seq_a <- seq_along(a)
  pair_columns(kind, a, b, seq_a, seq_a, list(cap = cap, floor = floor), workers, meter,
               group)$dist
}

# ---- work shared by many jobs ------------------------------------------------

# fun(job, shared) for each element of `jobs`, results in job order (with
# the jobs' names). `shared`: a list of what every job needs (references,
# tables, indexes), which goes to each worker once a call, with `fun` (keep
# its environment small: it travels too); `jobs`: small lists (indices,
# coordinates); `weight`: each job's relative cost (NULL: equal). Workers
# are used only where this call's measurements show they pay.
spread_work <- function(fun, jobs, shared, workers, progress, weight = NULL) {
  meter <- meter_open(progress, environment())
  if (length(jobs) == 0L || (workers$engine == "serial" && !meter$on)) {
    return(lapply(jobs, fun, shared))
  }
  task <- list(
    n = length(jobs), weight = if (is.null(weight)) rep(1, length(jobs)) else weight,
    here = function(s) lapply(jobs[s], fun, shared),
    pack = function(s) list(jobs = jobs[s]),
    encode = identity, decode = identity,
    state = list(remote = work_remote, fun = fun, shared = shared))
  do.call(c, spread_units(task, workers, meter))
}

work_remote <- function(job, state) lapply(job$jobs, state$fun, state$shared)

# Local alignments of the pairs (a[ia[k]], b[ib[k]]), pairs past the
# routine's cell limit solved in windows: align_local()'s columns (1-based,
# without `a` and `b`), one element per pair. `a` and `b` are tables of
# strings without NA; a string that many pairs share travels once.
local_table <- function(a, b, ia, ib, params, cigar, workers, progress) {
  meter <- meter_open(progress, environment())
  local_columns(a, b, as.integer(ia), as.integer(ib), params, cigar, workers, meter)
}
