# The processes that work for a call: which ones a call asks for, the
# package's own workers (R processes kept for the session), the one
# function that speaks the parallel package's socket protocol, and the
# transports the scheduler (R/spread.R) feeds.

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
#' than `getOption("velmora.worker_seconds", 0.05)` seconds here,
#' shipping a piece of work costs the session less than a quarter of doing
#' it, and each worker's share of the rest holds at least ten times what a
#' job has cost the session on that kind of worker so far (a future costs
#' milliseconds: the first futures of a session go only to a call of half a
#' second or more; the first call on futures or on a cluster sends one job
#' and waits for its answer before it sends more). While the call runs, the
#' session keeps measuring all it
#' spends on the workers (sending, reading and decoding answers, collection)
#' and stops sending once that reaches a quarter of aligning the same work,
#' unless the work comes back well faster than the session alone would do
#' it; with the package's workers, it then works alone for twice as long as
#' it has shipped and measures shipping again (a moment of a busy machine
#' does not keep a long call alone). The session keeps working between
#' feeding the workers, so that asking for workers never makes a call much
#' slower than running it alone. A call
#' that an earlier call's rate predicts to be short is not measured again:
#' it runs in the session at once. The
#' package's workers start only for a call whose rest would take more than
#' half a second. Where shipping a kind of work has cost the session half of
#' aligning it or more over a whole call (pairs on a socket cluster, whose
#' answers wait for acknowledgements; edit pairs of a few hundred bytes),
#' the next calls of that kind keep it, and shipping is measured again after
#' a few calls. `options(velmora.worker_seconds = 0)` sends all the work
#' to the workers (for tests); `options(velmora.ship_cost = r)` replaces
#' the ratio of shipping to aligning measured at the call's start by `r`
#' (below 0.25: the work is shipped).
#'
#' What travels is small: what many pieces of work share (a long
#' reference, a table of strings) goes to each worker once a call; a piece
#' carries indices and coordinates, or the strings of its pairs when they
#' are not shared; windows of long sequences are cut in the workers;
#' results come back as compact columns. Each worker holds up to two
#' pieces at a time, so that it never waits for the session; pieces sent
#' to a worker are bounded in bytes, so that sending never waits for a
#' busy worker. Rather than wait for the package's workers to finish the
#' last pieces of a call, the session does them too, and takes the first
#' answer.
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
  # (Once a session and count: the message is about the machine.)
  if (!is.na(pool$machine) && cores > pool$machine && !identical(pool$told, cores)) {
    pool$told <- cores
    message(sprintf(paste0("'cores' = %d is more than the %d cores of this machine: %d ",
                           "processes will share them"), cores, as.integer(pool$machine), cores))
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
    state <- tryCatch(suppressWarnings(readLines(file.path("/proc", pid, "stat"))),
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
# socket closes. Before writing an answer it reads the jobs already sent,
# so that a large job and a large answer can never wait for each other.
pool_worker <- function(port) {
  con <- tryCatch(
    suppressWarnings(socketConnection("localhost", port, blocking = TRUE, open = "a+b",
                                      timeout = 60, options = "no-delay")),
    error = function(e) NULL)
  if (is.null(con)) quit(save = "no", status = 1L)
  serialize(Sys.getpid(), con, xdr = FALSE)
  read <- function() tryCatch(unserialize(con), error = function(e) NULL)
  queue <- list()
  repeat {
    msg <- if (length(queue)) queue[[1L]] else read()
    queue <- queue[-1L]
    if (!is.list(msg) || !identical(msg$type, "EXEC")) break
    value <- tryCatch(do.call(msg$data$fun, msg$data$args, quote = TRUE),
                      error = function(e) structure(conditionMessage(e), class = "try-error"))
    while (isTRUE(socketSelect(list(con), FALSE, 0))) queue <- c(queue, list(read()))
    # (One write: in pieces of 4 kB, an answer that waits in the session's
    # socket takes several times its size there, and the kernel drops and
    # resends what overflows, a fifth of a second later.)
    writeBin(serialize(list(type = "VALUE", value = value, success = !inherits(value, "try-error"),
                            tag = msg$data$tag), NULL, xdr = FALSE), con)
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
# worker and hold one job each; this keeps several jobs in flight a worker.
# `whole`: the message goes in one write, else straight into the socket.
node_send <- function(con, fun, args, tag, whole = TRUE) {
  msg <- list(type = "EXEC", data = list(fun = fun, args = args, return = TRUE, tag = tag))
  # serialize() to a connection writes in pieces of 4 kB. On a socket
  # without "no-delay", such as a cluster's, the small last piece waits some
  # 40 ms for the worker's acknowledgement: one write. The package's
  # workers take each piece at once, and their jobs written straight leave
  # this process no bytes to collect (the jobs of 10^6 pairs of 150 B made
  # 326 MB, which raised the call's peak by some 120 MB).
  if (whole) writeBin(serialize(msg, NULL, xdr = FALSE), con) else serialize(msg, con, xdr = FALSE)
}

node_receive <- function(con) {
  got <- unserialize(con)
  list(value = got$value, success = isTRUE(got$success), tag = got$tag)
}

# ---- transports --------------------------------------------------------------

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
       # (A worker with no job reads the next at once. The package's workers
       # also read ahead; parallel's do not: a loopback socket here took 64
       # kB behind a busy worker only after a wait of milliseconds, so a job
       # queued there stays at half that.)
       queued_bytes = if (own) Inf else 32768, job_bytes = 262144,
       send = function(node, fun, args, tag) {
         tryCatch(node_send(node$con, fun, args, tag, whole = !own),
                  error = function(e) fail(conditionMessage(e)))
       },
       ready = function(nodes, seconds) socketSelect(lapply(nodes, `[[`, "con"), FALSE, seconds),
       receive = function(node) node_receive(node$con))
}

# Futures of the session's plan, one in flight a worker of the plan.
future_transport <- function() {
  slots <- lapply(seq_len(max(1L, future::nbrOfWorkers())), function(i) new.env())
  fail <- function(msg) stop("a future failed: ", msg, call. = FALSE)
  list(own = FALSE, future = TRUE, depth = 1L, fail = fail, queued_bytes = Inf, job_bytes = Inf,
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

