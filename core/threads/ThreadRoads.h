#pragma once

/*  The roads that change the interface (a script's Content: its components,
    their values, the script objects they hold) and the module tree, the
    thread each runs on, their order, and every lock order and wait that
    remains. No thread holds a lock while it waits for another thread to do
    something; the few waits that remain are listed with what bounds them.

    THE ROAD: the "Javascript Thread" (JavascriptThreadPool). One order
    holds everything asked of it: each queued task and each request an
    audio thread leaves in an owner's store takes a stamp from one counter
    as it is asked (JavascriptThreadPool::stampRequest; the audio thread's
    is one atomic increment). Before each task it takes, the road runs the
    stored requests asked before that task, in stamp order across the
    stores (MainControllerBase::runAudioThreadRequests: the host's states
    and the user preset loads together), and, once no task waits, all of
    them; so what is asked last ends up set, whichever side asked it. Those
    may be asked after a restore or a load still on its way to the road's
    queue (stamped, its asking thread held): that one, older, gives way to
    them as it begins (item 2), and what was kept for it waits for its end. The
    stores' taking side is kept under the script lock, and each request
    runs without it. The compiles and road tasks run one at a time, in the
    order each thread queued them. The road's own pass of the script tasks
    (between its compile passes) ends at the first task asked after the
    compile or road task first in that queue, which runs in the next cycle,
    at once: script tasks that keep coming (a host moving a parameter faster
    than the road runs its callbacks) never hold a compile, its callback or
    a host's restore back. The count keeps 48 bits of stamps (years of a
    session's). A word that packs a stamp beside a value keeps its low
    bits only (29 in the control record's words, 31 in a host parameter's
    hand-over and held words); its writer notes the whole stamp in an
    atomic maximum beside it (its UpTo) before a strong exchange of the
    word, and a reader completes the bits from that, loaded after the word:
    the stamps a word was written with lately lie within its window of
    each other however many were taken since, where the last stamp taken
    would complete a word left alone for 2^29 stamps (a knob nobody moved
    for days) to a place after a newer set's. A road task first runs the script tasks
    asked before it (a knob's callbacks the message thread queued while the
    audio played, before a host's restore), each after the stored requests
    asked before it, and only then the stored requests asked before the
    road task itself, the first one asked after it waiting first in its
    queue; a compile drops them instead (the stored requests asked before
    it run first). The high-priority tasks run before the low-priority
    ones, but for the stored requests' order: a high-priority task asked
    after a stored request that was asked after a low-priority task still
    waiting (a script timer's tick the message thread queued while the
    host played, then a host's restore inside its audio callback) waits
    for that task, and a low-priority task for a high-priority one asked
    before it (JavascriptThreadPool::runBothPasses): run first, the request
    would have the older tick set its knobs over it. The road
    looks at a script task first, runs the stored requests asked before it
    without the script lock, and only then takes the task out of its queue,
    under the lock: one taken out before a restore within a hold of the
    lock began would run after that restore, over it (item 2). A compile
    pass takes a ticket at its first element that fades the audio (a
    compile, a road task with a ticket) and holds it across the elements
    that fade the audio after it, so the audio stays suspended between
    compiles in a row;
    it gives the ticket back at the first road task without one, which may
    be followed by as many as hosts send, and takes it again at the next
    element that fades. An idle cycle (every 500 ms) takes none.

    1. A compile (JavascriptProcessor::compileScript, through the kill-state
       handler's deferToThread to the scripting thread). With a ticket; waits
       for the voices (at most 1000 ms), then holds the script lock for the
       whole compile, which builds the Content anew and restores its values.
       A control value another thread sets meanwhile (the user's knob, a
       host's parameter) waits in the module's list of kept values (a leaf
       mutex) until the restore is over and is then set, its callback with
       it; the audio thread's (the host's automation inside its process
       call) in the control's entry of the module's control record
       (below), taken with no lock and no heap. One asked after a task that
       sets control values still on its way (below) stays kept for that task.
       A value of a place of its own (a host's hand-over, the user's move on
       the face while the compile runs on the road) that found nothing
       keeping as it looked and reaches its control once the compile began
       keeping (it read the values to restore before this one took its
       place) is kept as well, at that place (the hand-over's stamp, the
       move's), after the component took it and before its callback, and is
       set again after the restore
       (ProcessorWithScriptingContent::applyControlValue): the restore would
       set the older value over it, and the host, holding its own, would be
       told that one as the plug-in's edit. The user's move runs its
       callback there alone: queued for the road then, the compile would
       drop it and run it with the restore's older value, told the host as
       the plug-in's edit. A compile's own restore, a task's own set and a
       kept value being set have no such place. A script's set looks for
       the keeping once its component took the value, and a set made under
       the script lock (a label's text, a task's step) waits for the
       compile, which holds that lock from its read of the values to its
       restore: neither meets such a window.
       A slider pack's edit on the face that is told only at its hub's tick
       (a bar or every bar reset by a double click, a line drawn with the
       right button) is in the pack's data from its write on: the face's
       editor tells the script component on the message thread as it posts
       the event (ScriptSliderPack::usersEditPosted), which, while values
       set here are kept, marks the pending event told
       (ComplexDataUIUpdaterBase::markPendingEditTold: bits of the pending
       word, a new mark each time; no lock, no heap) and tells every pack
       that shows the data (the hub's listeners: referToData, another
       script's pack), in turn with the hub's deliveries (ListenerCalls).
       Each pack whose script keeps values keeps a copy of the data as
       written for itself and notes the mark and the data it was made on.
       The copy takes the place the write took in the road's order (a
       stamp taken as the editor begins to write): a restore or a preset's
       load asked after the write and still on its way at the word sets its
       values after it, as it begins. One asked before the write and still
       on its way at the word sets its values before the copy is set: as it
       is set (takesAKeptValue, on the road or the message thread, the
       pack's leaf lock let go before the data is read), the copy takes the
       data as it stands then with only the bars the edits kept for the pack
       wrote (a later edit kept there takes the earlier one's bars along).
       The word reads the editor's data and the hub's list, never a pack's
       shown data (the road's: the new onInit's referToData re-points a pack
       meanwhile), and the tick looks for the mark on the data noted. A
       kept copy is set only on a pack that still shows the data it was
       made on (ScriptComponent::takesAKeptValue): the new onInit may have
       linked that pack to other data since. Looked at only at the tick,
       the edit would meet the compile's restore of the data it read before,
       whose synchronous event takes the pending one before a pack showing
       the data heard of it, and the keeping over. Each kept copy is set
       after the restore, that pack's callback with it; the tick that
       delivers the marked event runs no callback in a pack that noted its
       mark (isDeliveringAnEditToldAs), so two edits on two packs of the
       data before one tick leave one callback each. A pack whose script
       kept nothing (another module's, showing the data through its
       processorId) is told at the word as the tick would tell it (its
       callback asked with the pending event's number), in the same walk,
       and notes the mark too: this content's restore may take the pending
       event before the tick, and it would never hear of the edit. The
       restore may come between the editor's write and its word, too
       (message thread against the road): the editor hands over each bar it wrote with the value it
       took, and the kept copy is the data as it stands then with those bars
       set again. Where the keeping was on as the editor began to write and
       is over at its word (the compile ended between them), the pack notes
       from the write on whether a restore of the data came and which bars
       the script set since (setAllValues, setSliderAtIndex, the script's
       own setValue with an array or a Buffer, every bar, but not a kept
       value set through setValue at a compile's end, asked before the
       edit: a road task run after the compile, asked after the edit; a leaf
       lock of the pack's, held for a few steps), through itself or through
       any pack of the content that shows the same data (referToData: the
       restore or the set walks the content's packs, only while some edit
       is between its write and its word, and takes each one's leaf lock
       alone). After such a restore the edit's bars that the
       script set since hold the script's value, the others are written
       again, and the edit is posted anew for the tick. A restore inside a
       whole restore or a preset's load asked after the write (its stamp,
       ScopedWholeRestore::askedAtHere, past the write's) is no restore
       over the edit but the last word on the data: from it on nothing is
       noted, and at the word the edit writes, keeps and posts nothing (the
       restore's synchronous event took its pending one, with its own
       callback); what comes after it in the road's order was asked after
       it too. A later post of an edit (the new onInit's setAllValues)
       replaces the word and its mark, and its tick runs the callback as
       ever.
       Drops the high- and low-priority tasks queued for the old script: those
       queued as it begins (asked before it, or while it waited in its queue,
       behind the road's own pass) and, in its pass, those of its module asked
       before its end; the ones asked after its end (a knob moved as it ends)
       run.
       A control's callback among those dropped (one the message thread
       queued, one an audio thread parked, a changed() whose tick the
       compile let go of as it released the components' script objects)
       runs as the compile ends, after
       the restore, with what the control holds then: the restore's sets of
       the values from before would undo what it moves (a linked knob's
       follower); the control record marks it.
       While the handler is not active (before the first audio block) it runs
       at once on the thread that asks, under the script lock all the same.
       Asked from inside a call of the same script's engine on that thread (a
       callback whose preset load, run at once there or within a restore,
       restores the script's module), it waits in the road's queue instead:
       run at once it would replace the engine that runs the call. It then
       takes what the components hold as it begins (the restore set its
       values on them meanwhile), so that a move after the restore holds.

    2. A host's restore (FrontendProcessor::setStateInformation). A road
       task: the host's thread waits for it holding no lock and finds it
       done when it reads the parameters or asks for the state next. At once
       when the caller is the road's thread, or holds the script lock (its
       hold keeps every script run away, and the road's steps would wait for
       it); there it first runs the stored requests and the script tasks
       queued before it, as the road would (a script timer's tick the
       message thread queued while the host played: run after the restore it
       set its knobs over it), those asked after an older task still on its
       way too, as that task gives way to the restore (none inside a
       script's call on that thread, nor on the road's own thread). A block
       the road already took and runs may still meet it between two steps:
       the older one's steps give way once the newer ran to its end
       (JavascriptThreadPool::ScopedWholeRestore, looked at in each step),
       as it set all that was left (a block refused set nothing
       and counts for none). Each takes its place as it was asked (its
       stamp), not as it begins: one still in the road's queue when the
       newer ran sets nothing once it begins. So do the steps of a user
       preset's load the road runs (a key switch's from its store, a load
       posted there), which marks its run from the file's read or the
       listeners' filter on, and ends as any load (kept values, the host's
       report, the post-load message; the report leaves out what the newer
       restore set, the host's own). Once the road ran a load to its end, an
       older restore or load that begins after it (its asking thread reached
       the road's queue, or an audio thread its store, after the load's: a
       busy machine may hold it between its stamp and its queue) gives way
       to it as to a newer restore, but that an older restore still sets its
       expansion, program, channel filter and tempo, which no load sets, as
       had it run first; one already running goes on, and a load run at once
       off the road's order (while no audio runs, or within a restore's own
       run) makes none give way. But one a callback of a restore's or a
       load's own steps asks, run at once inside it (ScopedWholeRestore::
       aLoadInsideRanToItsEnd), was asked last: the outer one's later steps
       give way to it once it ran to its end, or they would set their older
       values over a part of it. A whole restore first sets the values
       kept asked before it, those an older task still on its way keeps too:
       that task gives way to it, and its end would set them over the
       restore. The preset named
       takes the same order (UserPresetHandler::setCurrentlyLoadedFile, with
       the stamp of the restore or load running there, else one taken then;
       a load of a file posted to the road, the undo manager's too, names
       it as asked and again at its task's place): an older restore ending
       after a newer load named its own, or a key switch's load overtaken
       before its file's read, names nothing. Once the road began to stop
       (the plug-in shuts down) a restore is dropped with a line in the
       log, so none runs beside another, and the requests still in the
       stores once it stopped are dropped with a line each. Inside an audio
       callback the bytes go to
       AudioCallbackStates with their stamp: five slots sized off the
       audio thread, each held through a flag of its own (free again the
       moment it is let go), and a new block makes those still waiting give
       way at once and takes a slot they leave, so one slot may be read by
       the road, one by a restore within a hold of the script lock (above;
       the road's read waits for that hold at its next step), one be taken
       out for its stamp meanwhile (the order's look at the stores), one be
       grown by a reserve (one thread at a time) and one wait, and only a
       block larger than every slot is copied on the heap there; the road
       logs either. Bytes that are no state tree there (cut short, never a
       state: ValueTreeStream::isLaidOutAsATree looks with no heap) go no
       further and make none give way, as they would set nothing and a
       state still waiting holds; the road's next report counts them. A
       block so laid out that the road still refuses (a repeated name, a
       text JUCE's readers fault on) made those before it give way, and
       sets nothing. The road restores them in
       their turn; a state request meanwhile (not on an audio thread, not
       under the script lock) waits for the road to run them and so saves what
       was restored. No ticket: while it runs the road's thread is a
       restoring thread (its own deferred calls run at once, its own waits
       for the voices end at once) and the audio road leaves every block
       untouched. Each thread's restores are its own
       (KillStateHandler::ScopedRestore): one beside it on another thread (a
       key switch's load under the script lock) may begin and end in any
       order, and neither's end ends the other's.
       The interface timers run while it does: their resume and suspension
       are posted to the message thread, which alone touches them. Its
       steps: the preset listeners' filter (script lock, then the presets'
       listener lock), expansion, program, macros, MIDI automation, channel
       filter, tempo (one step under the first steps' lock, which a restore
       looks under first: a newer one within a hold of the script lock that
       ran since, to its end or only through these steps (it holds that lock
       to its end), set them too, and one that runs meanwhile waits there
       for them), the stored module states (one step under the script
       lock), the interface values (one step per component, twice: values,
       then callbacks), the current preset, MPE (a step under the script
       lock that looks again: a newer whole restore run at once meanwhile
       within a hold of it set its own), the post-load message.

    3. A user preset's load (UserPresetHandler::loadUserPreset): a road
       task with a ticket, which runs the listeners' filter (script lock
       first), waits for the voices and then runs the same steps as a
       restore, each under the script lock, none holding it for the whole
       load, but for the macros and the MIDI assignments, each under the
       first steps' lock, looked under first as a restore's, and its MPE
       settings and macro values last, in one script step that looks again
       as the interface values' steps do (a newer whole restore run at once
       since set its own, which these would undo); so the
       requesting thread never waits for the script lock. Asked by a script
       task on the road's own thread, it follows that task. Asked on the
       audio thread (a MIDI callback's key switch), the request (the caller's
       file or tree, whose copies share their data) goes to the handler's
       store of 32 with its stamp, and the road runs it in its turn, file
       read included, and loads it there and then (a ticket and the wait for
       the voices as its own task would take), not queued behind tasks asked
       after it; a host's restore within a hold of the script lock runs the
       older ones the same way on its own thread, beside the road's run, so
       the mark of a run is the running thread's own (a script callback's
       load on the road, once both ended, still follows its task); when the
       store is full the oldest waiting load gives way
       (each sets the whole preset: the end state is the newest's) and the
       road logs it. While the handler is not active for the caller (before the
       first block, within a restore's own run) it runs at once on the
       requesting thread, in the same steps, with a stamp of its own. The
       mark of the key switch's load the road runs names that load alone:
       one a callback of its steps asks is another, posted behind it.

    A TASK THAT SETS CONTROL VALUES (a host's restore, a user preset's load, a
    key switch's load: roads 2 and 3, wherever they run) is on its way from
    its ask to its end (JavascriptThreadPool::ControlValueTask; an audio
    thread's from its store), marked so in the one atomic step that takes
    its stamp, until it is listed or stored
    (JavascriptThreadPool::ScopedControlValueTaskStamp): a host's value
    stamped after it meanwhile is kept for it, where, set at once, it met
    the task's own set, placed at the task's earlier stamp, which found no
    later value kept and set over it; queued on the road, it keeps the place it took
    as it was asked, and the road runs no script task asked after one still
    on its way, queued or not yet, so that a script task another thread
    queues before the queue takes it (a panel's timer while the host plays)
    runs after it, as a value set meanwhile is set after it. It looks again
    before each task it runs, and finds one stamped and not yet listed or
    stored too: its stamp waits meanwhile in one of the pool's sixteen slots
    (taken and let go with no heap and no lock, the audio thread's too),
    taken before the stamp at one no later, and those that found none free
    under the first of theirs; run first, such a task was set over by the
    request asked before it. None of them holds back a script task asked
    before the last stamp taken as it took its place: a road task runs
    those first, and one held back behind a newer task would run after
    the road task, over what it set. Meanwhile a
    control value set on any thread but the road's (which runs what it
    takes in the order asked), the one that runs such a task at once (its
    begin and its end included) and one running a script task at once
    placed before every such task on its way (below), and a script's own
    change whose callback the message thread would ask for (kept as the
    script asks it, not at that tick, which may come after the task),
    waits as a compile's kept values wait (one per control: a later value
    takes the place of an earlier), the audio thread's in the
    control's entry of the record, stamped in the road's one order. Every
    mover goes through the one door
    (ProcessorWithScriptingContent::setControlValue; keepChangedValue for a
    value its component took already: a script's change, a pack's or a
    table's edit, a restore a script asked), a label's text, a pack's data
    and a table's text form included,
    which wait on the locked list (the record and an audio thread's entry
    hold numbers) and are set, wherever they are set, under the script lock
    (a text is written into the component's properties, which a compile
    rebuilds under it). So does a script's set without changed() there (a note's
    callback): it reaches the component at once, which the script reads
    back, and is set again after the task with no callback, as it asked
    none. A script's
    change asked before such a task has its stamp taken as it is asked, and
    the callback its tick queues takes that place in the order
    (JavascriptThreadPool::ScopedAskedAt), so it runs before the task; one on
    the script's own thread while such a tick is still to come joins that
    tick and its place, and one asked while a tick runs gets a tick of its
    own. A tick that meets such a task between two of its steps (the task
    asked after the change, and begun) queues the callback behind it: it
    runs there only while the control still holds the change's value (a
    task asked after it that began since, JavascriptThreadPool::
    hasATaskAskedAfterBegun, set the control and ran its callback with the
    newer one). A task ends in one order, wherever it runs (a pick, a key switch's
    load, a host's restore on its thread or inside an audio callback, and a
    compile's takeKeptControlValues alike): it sets its own values; then the
    values asked before every such task still on its way (one asked after
    such a task waits for that task's end) are set there, in the order asked, each with its
    place in it (its stamp) and its callback; one the host made gives way to
    a value its other thread handed over later and set past it meanwhile,
    and one its other thread hands over later and sets after it holds; and
    any gives way to a set of its control made since it was taken, which it
    meets as it goes without the script lock (a task asked after it that
    began on another thread meanwhile, a restore within a hold of the
    script lock): the record's word as it was taken tells the one from the
    other, as the task it waited for set the control at the place that task
    was asked (a task's own set is placed there, not at the last stamp: a
    host's value handed over after the task was asked and reaching the
    control once the task ended holds, whatever was asked of the road in
    between), before the value was kept; and any gives way to a
    task asked after it that set its control (a host's value stamped before
    a restore was asked and kept only after the restore's first look for
    kept values, before or after the restore set the control): the record
    notes each task's own last set of a control at the place that task was
    asked, which the record's word cannot tell (a value kept held it
    meanwhile, or took it over), and takes that set as the value gives way (one
    the host made tells the host nothing again of that
    control, but that a load's report then tells it what the control holds;
    a follower its callback moves is told, as any edit of the
    plug-in's); and only then is what the host hears of the task composed (a
    load's post-load step), so that what was asked last holds for the knob,
    the host's parameter and the script's last callback, and the host hears
    each change for it once, whoever made it, and never its own value back.
    A host's value set at once, none on its way as it came, gives way to
    that mark too (ProcessorWithScriptingContent::applyControlValue): an
    audio thread's that found such a task on its way, then saw the task ended
    (the task's end looked for kept values before the slot held it), takes
    the slot back to set it there. An audio thread's value kept for a task
    notes itself in the record over no set of a task asked after it
    (ProcessorWithScriptingContent::noteAsked looks at that mark after the
    record's word; a task marks its set before the record takes it, so a
    value that finds the set finds the mark), and a read of the host's
    parameter while it is on its way gives way to that mark as well
    (ScriptedControlAudioParameter::getValue): the host's read back once its
    own restore returned, or any read while the restore sets the control,
    reads the restore's value, not the one that is about to give way. A
    host's value from a thread of its own that comes to the list after
    such a set, stamped before the task, notes itself in the record (the
    rules that ask whether a host's value waits read it there), but the
    value asked last read off the record is the task's set wherever the
    task's mark is later than the host's word
    (ProcessorWithScriptingContent::getValueAskedLast); over a later set
    made with nothing kept (below) it notes nothing, and that set is read.
    A script's own set that nothing keeps (its setValue, or the value its
    changed() asks the callback of where the record does not hold that
    already: ProcessorWithScriptingContent::noteTheScriptsSet) reaches the
    component and the record, as a set through the door of no place of its
    own does: at the place of the task running here (what the task's
    callbacks move, never marked as the task's own set, so a value kept
    for the task holds over it), of a run at once (which marks it beside a
    value still kept, as below), or at the last stamp, marked set with
    nothing kept where nothing keeps or waits; so a host's value stamped
    before it and kept later for another task reads as, and gives way to,
    the script's set, as beside the user's move. The record takes no word
    of it while a value kept for the control waits or is being set (that
    value is set over it, as ever, and a host's read meanwhile gives that
    value), but for a run at once's, marked as above, and beside an audio
    thread's older value left in its slot alone (its task ended, nothing
    else kept, no task on its way), which gives way to the word's set: the
    script's set takes the word over it, or the record would keep that
    older word beside the script's value once idle, the word a learned
    controller is compared with. A script's set made once the component
    took a kept value, before that value's set ended, takes no word either
    but reaches the component last: as the taken value is released, a
    component that holds another number than the record's word, nothing
    else kept or crossing, writes it there at the last stamp
    (ProcessorWithScriptingContent::noteASetMadeWhileItWasBeingSet).
    Beside a set crossing the control (a host's value or the user's move:
    marked crossing from before the record takes it until it looked for a
    later word), the last stamp may be that set's own, and the script's
    word at it would replace that set's while that value reaches the
    component after the script's and finds no later word: the record would
    hold the script's value and the control the other (a learned MIDI
    controller at the script's value then dropped as no news). So the
    script's set takes a stamp of its own there, after the crossing set's,
    whose look gives it back to the component; and while the record holds
    the script's word, the script sets the component to it again, in case
    the crossing set reached it and looked before that word was written.
    The user's move set at once beside a value still
    kept for its control (the task it waited for ended, and the road has not
    set it yet: in its slot, in the list or taken) leaves that mark as well,
    at its own place: the record takes no word while the value waits, and
    the kept value, asked before the move, would be set over it and tell
    the host its own value back. Beside an audio thread's older value left
    in its slot alone (its task ended, nothing else kept, no task on its
    way) the move takes the word over it, as a script's set does: that
    value gives way to the mark, and the record would keep the word before
    the move once idle.
    A task begins the same way, before its own values, with the values kept
    that were asked before it (one that reached its control only after the
    task before had ended); a whole restore, those an older task on its
    way keeps as well (item 2). What their callbacks move there (a linked
    knob's follower) reaches the components as the task's own sets do, also
    where the task ran off the road and a later one waits
    (JavascriptThreadPool::ControlValueTask::run counts its begin and its
    end as the task's): kept, it would be set after the later task, over
    that one's own moves. The same setting runs before and after each
    request an audio thread left.
    The stamps of those on their way are kept under a leaf mutex. While
    one is stamped and not yet listed or in its store, or was stored as a
    look read them, that look sets no kept value: it finds that stamp
    nowhere, and would let a value asked after it go before it. Nor does
    a look set one stamped after the last stamp taken as it began
    (JavascriptThreadPool::lookForKeptControlValues): a task stamped after
    the look found none on its way keeps what is asked after it, which the
    look let go before the task, and the task's own set was set over it.
    One kept past that stamp for another task waits for that task's end,
    whose look reads a later stamp; a compile's take of what it kept looks
    so too, and once more after it stopped keeping. So a value kept off the
    audio thread takes its stamp (unless the host's) before its thread
    looks at the keepers under the list's lock, as the audio thread's does
    before its slot: stamped after, kept for a task whose end looked
    meanwhile from an earlier stamp, it came past that look's bound and
    waited for no look. A look
    for kept values to set clears the flag that says some were kept as it
    begins, and each module that still keeps some once looked at sets it
    again; one that begins on another thread meanwhile (a whole restore
    within a hold of the script lock, as it begins) looks all the same
    (JavascriptThreadPool::TakeOfKeptValues), as its bound may take what
    the other leaves, and so does a scan of an audio thread's entries
    beside another: skipped, a value asked before that restore would stay
    kept for an older task and be set after the restore, over its values. A
    look begun inside another on the same thread (a kept value's callback
    loads a preset at once, whose begin and end look) looks all the same,
    counted as one beside it; and a task an earlier value's callback began
    so is that value's doing, as the callback's own sets are: where every
    task begun meanwhile began on the setting thread, the values taken
    after it take the record's word anew
    (JavascriptThreadPool::getNumTasksBegunHere), and the mark of that
    task's own sets, which is no task asked after them (below), and a move
    asked after that value holds over what its callback loaded. A callback the
    audio thread left for the script's thread while the script lock was taken (its value already in the control) runs only while its
    value is still the one asked last of the control: a task that set the
    control since ran its callback with the newer one, and a value kept
    since runs its own. A callback the message thread queued for the road
    (a drag, a host's value set there, a tick's changed()) runs there only
    while no callback of the control ran since it was queued (since the
    component took its value, where it came through the one door), or the control
    still holds its value: a host's thread runs its own at once, and a
    linked knob's callback on the road runs its follower's at once, each
    with a newer value (looked at under the script lock, under which every
    callback counts itself in the record). A host's thread (or its audio
    thread) whose callback waited for that lock runs it only while the
    record holds no value of the control asked after its own: another of
    its threads handed a later one over and set it, and runs its own; nor
    while a callback of the control ran since its change began and left
    the control at another value (a clamp asked in the call that held the
    lock). So does every set through the one door off the message and audio
    threads (the road's, the sample loading thread's, a host's), its
    change begun as the component takes the value, not as its callback
    begins: a value kept for a task, set on the road as the task ends (none
    on its way then), meets there a script task the sample loading thread
    runs at once, which set the control after it and ran its callback
    first; the kept value's callback would tell the script the older value
    last. Nor does either run it there once a task that sets control
    values is on its way (asked after the value was set, while the
    callback waited for the lock or before it tried it): what it moves
    there (a linked knob's follower) would be kept and set after the task,
    over what the task's own values move. A host's thread queues it on the
    road at its value's place in the order, as a drag's
    (ProcessorWithScriptingContent::queueCallbackOnTheRoad): it runs before
    the task, and behind one that began only while the control still holds
    its value; the audio thread leaves it there as when the lock is taken.
    The job that runs what an audio thread left (a road job, which the
    message thread runs at once where no audio runs:
    ProcessorWithScriptingContent::runPendingControlChanges) queues a
    host's value's callback on the road the same way where such a task is
    on its way as it looks (begun after the value was set, while the
    callback waited): run beside the task, what it moves would be kept and
    set after the task, over the task's own moves. So does it a value of
    no place of its own (a learned MIDI controller's, set in the block):
    it reached the control before the task was on its way, or it would
    have been kept for it.
    One that runs there, none on its way as it looked under its hold, runs
    before every such task (JavascriptThreadPool::
    ScopedRunBeforeEveryTaskOnItsWay): one asked while it runs (a host's
    restore on another thread) waits for that hold for its steps (a road
    step beside an audio thread's hold sets values only, and the callbacks
    it asks wait for the lock), so what the callback moves reaches the
    components at once, before that task, not kept to be set after it over
    the task's own moves.
    Each of these gives way as well, whatever the control holds,
    once the callback of a value asked after its own ran (a host's thread
    runs its own at once, and its value may be the older one's again): each
    is asked at a place of its own (a host's hand-over, the user's move),
    and the record keeps the latest such place whose callback ran (a task's
    own sets, a compile's restore, a script's sets and the kept values set
    at a task's end keep none: they take their task's place or the last stamp, or are set past
    it, and are looked at by the rules above alone), under the script lock.
    A tick's changed() tells what the control holds at the tick, which a
    change on the road may have joined at the first one's place: it gives
    way once such a value asked after the change ran its callback while the
    script heard the tick's value last (the record keeps the value of the
    control's last callback too). The user's move gives way to a host's
    value handed over after it and set before it reached the component, as
    two of the host's threads do. A control's callback never runs inside
    itself on one thread (a clamp's
    changed() on the road, a load its callback runs that sets the control),
    its own or onControl alike: the value asked inside waits in the running
    call's frame, a chain on the thread, and runs once that call returned,
    the last asked holding; 1000 in a row end in the script's error. Another
    control's onControl call inside one gives the outer its arguments back
    as it ends (ProcessorWithScriptingContent::runWithWhatIsAskedInside). A host's value equal to the
    value asked last of the control is taken for the host's repeat and dropped, values kept or not,
    unless another of the host's values of it is on its way (handed over
    before it, not yet in the record); so is one handed over after a task
    that waits (a key switch's load still in its store), equal to what the
    control held before it: the task, asked before it, sets the control
    once it runs and holds. A learned MIDI controller's value on
    the audio thread (MidiControllerAutomationHandler, through the door) is
    looked at the same way: news beside the value the record holds as asked
    last of its control (Processor::getAttributeAskedLast), not beside that controller's
    value before: another mover (the user's drag, the host, a load) may have
    moved the control since, and the controller at the same place again
    moves it back; a module that keeps no record compares with the
    controller's value before, as ever.
    The value asked last is the record's (below) while a value kept for the
    control waits, as the component holds what it held before the task, and
    while a set crosses the control (one that may give a later value back,
    above: the component may hold its value on its way out, and a host's
    read or repeat meanwhile would take that older value for the last; the
    read asks again once it read the component, so that a set that began
    to cross it meanwhile is counted); otherwise the component's, which
    every set reaches: so a lane that dips
    and returns is news, and the host's own value sent again beside the task
    is none (the task, asked after it, holds). The host reads its parameter
    as that value too (ScriptedControlAudioParameter::getValue): its reads
    once a restore of its own returned, while its move waits for a task
    asked after that restore, and a load's report of what it changed, hold
    the move, which is set after the task and tells the host nothing again.
    A load tells the host of each
    host parameter whose value differs from what it was as the load began,
    whichever of its steps or of the values set after it set it (the modules
    stored with presets rebuild an interface before the interface's own
    step), leaving out what the host holds already (it set it last, or was
    told it last: a report of a kept value's callback still on its way is
    delivered first, and is the one the host hears). A restore tells the
    host nothing of its own values (the host reads them) and a compile
    restores the values it had; the values set after either report as any
    edit. A compile run at once off the road (before the first block, on the
    thread that asks it) beside a task on its way keeps its restore of those
    values only for a control with none kept already: a value kept meanwhile
    was asked after them, and holds. Once that task ended on another thread
    and is setting what was kept for it (taken, not yet set), such a
    restore still sets the control but leaves the record's word to that
    value, as to one still kept (ProcessorWithScriptingContent::noteAsked):
    placed at the last stamp, the restore read as asked after the kept
    value's place, which then reached the control with its callback given
    way, the script hearing the older value last.

    THE CONTROL RECORD (ProcessorWithScriptingContent's): an entry per
    component, as many as the content ever had, made off the audio thread
    where the content gains a component (Content::createComponent, which a
    compile's build, onInit's adds and every rebuild pass), never fewer, under
    a leaf mutex of its own; a component made anew holds no value asked of the
    one it replaced, unless one kept waits. Any thread reads it through one
    atomic pointer to a table of entries that never move, with no lock and no
    heap; a table a larger one replaced stays until the module ends (each at
    least twice the one before, so they take less than twice the last). An
    entry holds, in one word, the value asked last of the control through the
    one door (setControlValue, or a script's set nothing kept:
    noteTheScriptsSet), its stamp in the road's one order and whether
    the host asked it; the audio thread's kept value; whether one waits in the
    locked list; the last set of a task that sets control values made of
    its own, at the place that task was asked (above); the callback an
    audio thread left while the script lock was taken; how many script
    callbacks ran for it, the latest place (above) of a value whose callback ran, and the last callback's value. A value kept
    writes the entry with its stamp; a value set writes it unless a value kept for the control waits (asked after it: the
    set is a task's own or a compile's restore), but for a task's own set
    asked after the word the entry holds (and so after the value kept,
    which wrote that word or found a later one): the kept value gives way to
    that set as it is let go, so the entry takes it at once, and a host's
    read meanwhile (its restore on its thread ended, another task on its way
    holding the value kept) gives what the control holds, not the value
    that gives way, which the host would keep untold; an entry never goes back to
    an earlier stamp, but for a value kept where no other of the control
    waits, over a later one the host did not hand over: the set of a task or
    a compile it waits for, which took a stamp between that value's stamp and
    its keep though it was asked before it (the host reads the kept value
    meanwhile, and its callback runs as it is set); never over one set
    while no task or compile kept values and none waited for the control
    (the word marks it: the user's drag after the host's restore, before
    the pick the value is kept for was asked), which was asked after the
    value: the value gives way to it as it is let go
    (ProcessorWithScriptingContent::isAskedAfterAKeptValue), and a host's
    read meanwhile gives that set, not the restore's it overtook. The rules that ask whether a value is news (the host's
    repeat, a parked callback) read it while a value kept for the control
    waits, but for an audio thread's left in its slot, older than the word,
    no task on its way: that one gives way to the word's set, and the
    component holds the value asked last (the word's, or a script's own
    set since, which the entry takes as its word too). A kept value taken to be set notes the word the entry holds
    before it leaves the list or its slot: a word written after that is a
    set made after it (above).

    An audio thread never wakes the road itself (the event's signal takes a
    mutex): JavascriptThreadPool::audioThreadRequestWaiting posts one wake at
    a time through the controller's dispatcher, whose function stays inline
    in its ring, and the message thread signals; while the dispatcher holds
    back (the audio suspended), or its ring is full (the wake is not posted:
    past the ring it would take memory), the road's next cycle finds the
    request.

    A road task other than a compile holds the script lock one step at a
    time (LockHelpers::ScopedScriptStep): a paint, a deferred face's tick or
    a control callback elsewhere meets it only between two steps. A paint
    that finds the lock taken asks for its turn (ScopedScriptLockTurn) and
    the next step pauses for it, at most 20 ms. A step on the road never
    waits for the audio thread's hold (a MIDI callback's, which may outlast
    the restore): it goes on beside it, as a restore always went beside the
    audio thread, and no compile (which runs on the road) can take the lock
    after that hold meanwhile: a script task the message thread or the
    sample loading thread would run at once under the lock it takes after
    that hold is queued for the road instead while such a step runs
    (MainControllerBase::getNumStepsBesideAnAudioHold, counted before the
    step looks at the owner again, so one of the two sees the other). Any
    other hold taken after that hold off the road waits for the step to
    end, holding nothing, and a try finds the lock taken: the step writes
    the components' properties (a restore's texts, a kept text), whose
    trees the live face's wrappers join and leave as the face rebuilds. A
    step on another thread (a host's parameter change between blocks)
    waits for that hold as for any other.

    runOnRoadAndWait runs its task at once only on the road's own thread
    (or the thread that drives a pool by hand) and where the thread was
    never started; once the stop began it runs nothing, and a task the stop
    drops unrun ends the wait with false. A task that looked before the stop
    began and reached the queue only once the stop emptied it is dropped by
    its own caller, which sees the stop after queueing it, waits for the
    thread's end and empties the queues again under the script lock,
    holding nothing else. One that looked before the stop began and finds
    the thread already ended runs nowhere either: "never started" is a
    thread not running that was never told to exit.

    A script function's holder (WeakCallbackHolder) is asked and called off
    the script's thread: by the web thread (a call's answer, the server
    callback), a transfer's thread, a background task's or a renderer's. It
    reads there only the engine's life, an atomic the engine clears as its
    destruction begins (a recompile on the road, the processor's end), and
    the function it keeps, and names the processor by a weak reference taken
    where it was made; the task it posts looks at the processor and the
    engine where it runs, under the script lock.

    The script server's end (JavascriptThreadPool::stopThreadAndServer):
    every request to a server ends at once and every later one is refused
    (GlobalServer::endTransfers cancels each where it waits, for the
    connection, the head or the rest of an answer, on the web thread or in
    a script's Server.isOnline); then the road's task in flight ends (a
    compile makes the script's server object, which joins the server's
    listeners, and its script sets a base address or queues calls), then
    the web thread stops for good (a base address set later starts
    nothing; an answer cut short reaches nobody) and the server lets go of
    its downloads and calls. A transfer a download runs on JUCE's own
    thread is cancelled, and ends at once, as that download goes. The
    server itself goes with the pool, after the sample loading thread
    (which runs scripts at once) stopped and the module tree with every
    script's server object went.

    Not on the road: a whole preset's rebuild of the module tree
    (loadPresetInternal) and the module changes deferred to the "Sample
    Loading Thread" (samplers, sample maps, soft bypass, oversampling) run
    there under the kill state, as before; the compiles they ask for are
    queued on the road.

    THE AUDIO THREAD'S DEFERRED CALLS (KillStateHandler::deferToThread on an
    audio thread never runs the call): one for the scripting thread reaches
    MainController::postScriptTask, which drops it before it copies it, and
    a script task an audio thread asks of JavascriptThreadPool::addJob is
    dropped too: either would take a ticket and a copy from the heap there,
    and the script's own audio callbacks run in its MIDI callback under the
    audio thread's try of the script lock. One for the sample loading thread
    is queued there (SampleManager's deferred functions). Panel repaints wait
    in their own entries (addDeferredPaintJob), which the road looks at
    under the script lock a panel goes under; preset loads and host states
    go through the stores above, stamped in the road's one order; a control
    value it sets while one of those or a compile keeps values waits in the
    control's entry of the record (above) for the road to take. Nothing
    else an audio thread asks reaches the road.

    WHO WAITS FOR WHAT
    - The road's thread waits for: the voices (the audio thread's blocks;
      at most 1000 ms, at once for a host that stopped calling, and for
      one that stops once it missed four of its blocks, each as long as
      the longest gap it left over the last second or two, so that a host
      in bursts is faded); the script
      lock, held by a control callback on a host's thread, a paint, a tick
      or a task the message thread runs at once (a compile and the pick of a
      stored request also for the audio thread's try, a road task's step
      not); the locks taken inside the script lock (below); a paint's turn
      (at most 20 ms). Never the
      message thread, never a thread that waits for the road. A control
      callback a step runs takes the script lock as every callback does.
    - A host's thread in setStateInformation waits for the road, holding no
      lock, and so does a state request while a restore asked inside an
      audio callback is on its way. Its thread may be one that renders:
      between blocks it is no audio thread (see
      KillStateHandler::ScopedAudioCallback).
    - The message thread waits for the script lock only where it holds no
      other lock: a deferred face's tick, the live face's rebuild after a
      compile and its end (its wrappers leave the components' trees, whose
      listeners a compile tells), the editor's look at the face's size as it
      opens, a label's typed text and any text or object set through the
      door (set in the component's properties, which the road writes under
      the lock). The live face reads the components a compile writes only
      within a hold: the interface's tick (the face's dispatcher, whose
      listeners are the wrappers taking the components' changes and the
      components' own messages), the face's layout, a knob's value popup
      and a data editor's look at the data its component shows only try it
      (no turn asked, so no audio callback skips for them) and leave what
      waits to the next tick or a later layout. A key or focus event the
      script handles and a knob's drag start (its popup's place and colours)
      try it for at most 20 ms; otherwise a focus change is told on the road,
      a key is not the script's and the drag shows no popup. A table's popup
      text while the user drags tries it for at most 20 ms and shows the
      default text otherwise. A task it is asked to run at once while no audio runs (a
      control callback from a slider pack's pending event or a drag) runs
      only when the lock is free or its own, or comes free within 20 ms;
      otherwise it is queued for the road's thread, and its later tasks are
      queued behind it until the queued ones ran or were dropped, so none
      overtakes another. One run at once that began before any task that
      sets control values was asked, or was asked before every one on its
      way (a control's callback, whose value reached the control unkept:
      JavascriptThreadPool::ScopedAskedBeforeEveryTaskOnItsWay), sets what
      it sets at once, as the road's tasks do: such a task asked since comes
      after it (its steps wait for the lock the run holds), and what the run
      moves (a knob's callback moving its follower), kept, would be set after
      that task, over the task's own moves. So does a compile run at once,
      whenever it was asked: from its export of the values to their restore
      it holds the lock that a task on its way waits for, and what it gives
      back (the values the components held, the follower a knob's restored
      value moves), kept, was set after that task, over the task's moves and
      those of the values asked after it, which stay kept for the task as
      before. A run whose try of the lock was refused (its thread holds a
      lock below it, the sample lock say) runs without it, as it always
      did: a task asked meanwhile runs its steps beside it, so what the run
      sets once that task is on its way is kept and set after it, as any
      thread's set (JavascriptThreadPool::runNowUnlessHeldElsewhere); set at
      once it would land between the task's steps, some knobs at the
      task's values and some at the run's. What it queued while the audio
      played counts the same, so a task asked after the host stopped waits
      for it. The sample loading thread runs its script tasks at once the
      same way, with a count of its own (its low-priority ones are always
      queued, and counted): a compile that holds the lock may be removing a
      listener that thread is telling, and the removal waits for that call.
      A run at once (but a compile) takes its place in the road's order as
      it begins (JavascriptThreadPool::getPlaceOfTheRunAtOnceHere), and
      what it sets at once is asked there: set once a task ended and before
      the values kept for that task are set, it leaves the task's mark at
      that place beside them, as the user's move does, so each such value,
      asked before it, gives way to it as it is set, and does not set the
      control over it. A kept value that looked for the mark before the run
      left it and reached the control after the run's set looks again once
      the control took it: it gives the control back what the record holds
      since, and runs no callback (ProcessorWithScriptingContent::
      applyControlValue).
    - A script timer's JUCE timer is called by the message thread's timer
      list unlocked: it lives on the heap and is let go on the message
      thread, and its object (which dies under the script lock) is looked at
      only within the tick's try of the lock.
      A scripted paint and a script timer's tick only try the lock; a paint
      reads its look-and-feel object (which a compile destroys under the
      lock) and the object's functions only while its try holds it, and
      draws the default look otherwise.
    - A host hears that the saved state changed beside its parameters (a
      VST3 host marks its session changed) only at the plug-in's next tick
      on the message thread, holding no lock
      (FrontendProcessor::savedStateChangedByTheUser sets one atomic flag,
      so edits in a row before a tick tell it once): the door notes the
      user's edit of a stored control that is no host parameter where the
      value reaches the component or is kept for a task
      (ProcessorWithScriptingContent::tellTheHostOfTheUsersEdit), which may
      be under the script lock (a label's text), and JUCE's wrapper posts a
      restart there, which takes the heap. So does a user preset's load as
      it ends, unless a whole restore overtook it or it was asked on an
      audio thread (a key switch's note), which
      UserPresetHandler::runAudioThreadLoad notes on its own thread for the
      load's run and in the road task the load may post: the road and a
      host's restore within a hold of the script lock run such loads at
      once. The user's edit is one the message thread sets outside any
      task, compile, script run or tick, of no host's value. A knob's
      release is none: its drag's moves set the value, and the release only
      closes the drag's undo step (QxSlider::sliderDragEnded), setting
      nothing unless no move set what it shows; set again, it would run the
      callback once more and tell the host a second time, the plug-in's
      tick having told the last move already. Nor does it set what another
      road set while the knob was held (the script's set, the host's value,
      which the face shows and the attribute holds): set, it would be the
      user's edit, its callback run and the session marked. A host's
      restore, a compile and a script's own sets tell nothing, nor does a
      slider pack's or a table's data event, which its timer delivers later
      for any of them (ProcessorWithScriptingContent::ScopedNoUsersEdit).
      A kept value's set tells nothing, wherever it runs (setKeptValue), nor
      does the callback a compile runs for one it dropped
      (runCallbacksTheCompileDropped): the user's edit was told as it was
      kept or first called back, and a value another thread set while a
      compile ran at once on the message thread (before the first block, or
      once the host stopped calling) reaches its control there as the
      compile ends, and is no user's. Nor does the callback of a script's
      change() that its tick runs on the message thread
      (ScriptComponent::AsyncControlCallbackSender), though a change asked
      on the script thread meanwhile cleared the place it was asked at.
    - A host hears of a parameter change the plug-in made (begin gesture,
      value, end gesture) only on the message thread, holding no lock: a
      report made on any other thread, or under the script lock, waits in
      the parameter's own atomic slot (the latest value) for the message
      thread's next tick; a report there first delivers the one waiting.
      A report in the slot keeps its place there after its tick: the tick
      an earlier report asked may take a later one before that one asks its
      own, and the tick it asks then finds it told, stale (below). A
      report of a set placed before the one in the slot (another thread's,
      reporting later), or at its place (two threads' script sets, each at
      the last stamp), leaves the slot as it is and waits to tell what the
      control holds at its tick. Told what the control holds (at a tick,
      or at a load's end), the host is told the set of the report in the
      slot as it began to look (that set reached the control before its
      report): its place is noted as told, so that its own late tick, or a
      report of a set placed at or before it made later on the message
      thread, is stale. The slot's report is one word, its value
      beside the low 31 bits of its place (completed from the latest place
      written there, as what the host holds is), written by one
      compare-exchange after the look: one that fails met a report written
      since, and looks again, so two threads reporting at once never leave
      one's value beside the other's place, nor the earlier set's report
      over the later's. An unplaced report (of no set the record placed)
      takes the slot as it comes, and any report takes the slot from one.
      The stamp a waiting report was made at is the latest of theirs (a
      maximum): a hand-over drops the slot only where all were made before
      its stamp.
      While the user holds a host parameter's control on the face (a
      knob's press to its release, a double click, a wheel step: the
      widget's drag, MacroControlledObject::beginUsersGesture) its gesture
      is open, begun at the press and ended once, and a report told
      meanwhile is the value alone, within it (a host that writes
      automation in Touch ends its touch at a gesture's end and plays its
      lane back): the report that waits as the press begins is told
      first, in a gesture of its own, and the one that waits as the release
      ends it is told within it; one told after (a move kept for a task
      that ends later) has its own. The press reads the component within a
      short hold of the script lock and lets it go before the host hears
      the begin; a control that goes under the script lock (a compile
      rebuilding the face) ends the gesture at the next message, and the
      plug-in, as it goes, ends one still open
      (ScriptedControlAudioParameter::beginTheUsersGesture). The check after
      the begin (a hand-over the host made as it heard it, or a value it
      came to hold since the report's place) holds for each change within
      the user's gesture too.
      The value the host hands back while it is told never reaches the
      component (it may be older than the component by then) and is no
      value of the host's on its way (a read meanwhile gives the one the
      host handed over); only what it sets once it is told the value is a
      hand-back (JUCE's own set of it, the host's echo on that thread up to
      the end gesture): a value it sets on the message thread as it hears
      the gesture begin, told no value yet, is its own, as one from a host
      thread or its process call is, and a
      change the host made itself (a restore, its automation) drops a
      report of that component still waiting, as its value's hand-over
      does; so do a preset's load's quiet sets, and the load, which tells
      the host only what changed since it began, tells those components
      too as it ends (what the control holds, unless the host holds it; not
      where a whole restore overtook it), and those with a host's value on
      its way from its hand-over as it ends (one stamped before the load
      gives way to it as it comes, though the load left the control as it
      was; one stamped after holds, and the report tells nothing:
      ScriptInterfaceAccess::tellTheHostOfChangesSince), and those whose
      host's value kept for the load gave way to it as it ended (kept only
      after the load read what the controls held as it began, so that the
      control it left as it was shows no change:
      ScriptedControlAudioParameter::noteAHostsValueGaveWayToALoad). A report of what the control
      holds (a load's at its end, one that waited in the slot) takes its
      place in the road's order first and reads the control only then: a
      value the host hands over after that place holds over the one read,
      also in what the plug-in notes the host holds, and the report waits
      for the tick and tells what the control holds then. A report that
      waited with a value the control no longer holds, while the control
      holds the host's own value and the host holds it (that value reached
      the control after the change, before its report waited, and so
      dropped nothing), tells nothing at its tick; looked at again once the
      report took its place and looked for hand-overs on their way, as a
      value the host handed over may reach the control as the report leaves
      the slot (a script's callback it asked again with changed() heard the
      host's own value, whose report the host holds, and the host's
      automation moves on meanwhile): told, the host would hear its own
      older value back and note it over its newer one. Reports reach the
      host in the order of their sets in the control record (the place each took there, which the
      report carries; a value no set through the door placed, the script's
      own set whose callback it asked on the road or at its tick, takes the
      last stamp as its callback begins, the control holding it by then):
      one that reaches the slot after a set placed at or after its own was
      told the host, or held by it already (a drag told at once beside
      another road's set, or a script's on the road, whose callback ran
      meanwhile), is stale, and at its tick tells what the control holds
      then (nothing where the host holds it); so is one made on the message
      thread after a set placed at or after its own was told, or after the
      host came to hold a value since its place (its read of a later set
      without changed()), the waiting report it delivers first included (the user's drag, whose callback
      tells the host only after another road, the script's timer on the
      road or the loader's task, set the control once the drag's value was
      placed, that set's report waiting meanwhile), which at once tells what
      the control holds. What the host reads of a parameter it holds,
      except a read while an edit of it is being told (the host holds the
      edit's value once told). While a value the host handed over waits for
      a task or a compile, it is what the host reads of its parameter (the control's
      next) and no report of that component is told the host: one made
      meanwhile, or while that value, taken to be set as the task begins or
      ends, may still give way to a task asked after it (the record holds
      the host's own value as asked last until then), waits in the slot and
      at its tick tells what the control holds then, nothing where the host
      holds it (ScriptedControlAudioParameter::tellTheHost); while one is
      on its way from its hand-over (counted before it takes its stamp, which
      goes out in one word with the value a read gives, so that of two
      threads' values on their way a read gives the one stamped last; a
      report takes its own before it looks) to the control, a report made meanwhile
      (a load's, an edit's; also one whose gesture's begin the host answered
      with a hand-over, or before whose gesture or during which the host
      came to hold a value stamped after the report's, told then no gesture
      at all or an empty one) waits in the slot and, at its tick, tells
      what the control holds then (a hand-over drops only a report made
      before its stamp), and the host's read of the parameter gives the
      value on its way (the control holds an older one until it arrives),
      unless the record holds a set of the control asked after its stamp,
      none waiting for a task (its own restore on another thread, ended
      first): that value gives way as it arrives and tells the host nothing,
      and the read gives, and holds, what the control holds. So does it once
      the value stamped last reached the control while an older one is still
      counted on its way (the host's automation held in its process call,
      its set on its thread since; ScriptedControlAudioParameter::getValue),
      whichever of the host's threads' values reached the control last: one
      stamped before it, counted off after it (held once stamped, or as the
      component is about to take it, then giving way), leaves the note of
      the one stamped last, which read as still on its way would give the
      host's value back over a script's set since,
      and the record's word, the host's value set at once, is no value asked
      last while only an older audio thread's value waits in the control's
      slot to give way to it, no task on its way and nothing kept elsewhere
      (ProcessorWithScriptingContent::getValueAskedLast): the control holds
      that word's value or a script's set since, with changed() or without
      (which the record takes as its word beside that older value, and
      which without changed() tells the host nothing), and read off the
      word the host would hold its own older value where the control holds
      the script's, and hear of that never.
      A kept value a task's end took to set counts as waiting until it is
      set (the host reads it, not what the control held before).
      While a value kept for a task waits for the control, a report of
      another value (a callback's of what the control holds until then) is
      told the host as nothing: the kept value tells it once set. A report
      whose change the host's own value overtook is dropped only where the
      control holds that value: while an older value of the host's waits in
      the control's slot to give way (its task ended), the record's word is
      the host's but where a script's change asked after it took it (its
      set beside that older value): dropped, it would leave the host at its own older value
      (ScriptedControlAudioParameter::PendingReport::handleAsyncUpdate).
      The host's change is of its
      own component alone (ScriptedControlAudioParameter::ScopedHostChange
      names it; a restore's names none, and so all): another host parameter
      its callback moves and asks the callback of (a linked knob) reports as
      any edit of the plug-in's, also where a kept host value is set after a
      task or a compile. A host's value takes a stamp in the road's one order as
      it is handed over (ScriptedControlAudioParameter::setValue): of two
      that its threads hand one parameter at once, the later holds for the
      component, a kept value and what the host holds, also where the
      earlier was kept for a task and the later reaches the control as the
      task ends, and where the earlier reaches the component after the later
      set it (after its set it looks at the record again, and gives the
      component the later value back, with no callback of its own:
      ProcessorWithScriptingContent::givesWayToALaterValue; from before the
      record takes it until that look it is marked crossing the control, and a callback that waited (queued
      on the road, parked, or for the lock) and asks whether the control
      holds another value than its own asks the record meanwhile, not the
      component: ProcessorWithScriptingContent::holdsAnotherValue), also
      beside an older value of the host's automation left in the control's
      slot, its task ended (no task on its way, nothing else kept): the
      later is no value waiting there, and the earlier gives way to it as it
      reaches the control (ProcessorWithScriptingContent::isAskedAfter and
      givesWayToALaterValue look past that slot, as getValueAskedLast does;
      ProcessorWithScriptingContent::isOnlyAnOlderValueInItsSlot), where it
      would set its older value over the later one, the record and the
      host's copy holding the later; and what the host
      holds already is told it no more, nor a report that waited past a
      read of the host's (it holds what it read since the report's place,
      a script's set without changed() after the change the report is of:
      ScriptedControlAudioParameter::PendingReport::handleAsyncUpdate, as a
      stale report, tells what the control holds). The user's drag on the face (a set on
      the message thread outside any task, compile or script run) takes a
      stamp of its own as it sets the control: a host's value handed over
      before it, still on its way on the host's thread, gives way to it. A
      queued callback counts the control's callbacks run before the host is
      told of the change: a value the host sets of its own as it hears of it
      runs its callback first, and the drag's, queued after, does not undo
      it. A compile's restore
      of the values its content held before is told the host as nothing. A
      load's report of what it
      changed leaves out a value the host holds already (it set it last, was
      told it last or read it last, an atomic of the parameter's; the
      plug-in's own looks at its parameters read without holding): a value the host set
      while the load was on its way, set after the load's own, is no edit of
      the plug-in's.
    - The audio thread never waits and never runs a deferred call: it tries
      the script lock (skipping while a state request waits for its turn,
      LockHelpers::ScopedScriptLockWait) and queues or drops every deferred
      call (above).
    - A state request waits for the end of the audio thread's hold only, at
      most 0.25 s, and is given the next turn. Off the script lock it (and a
      user preset written there) reads each interface's values once, from
      its saved state, for every copy it writes (the stored modules' entries
      and the interface data; ScopedOneMomentRead): a road's step or a
      compile that runs meanwhile is in all of them or in none, and no
      component they change is read.
    - ListenerCalls (the lists below) waits in three places, each holding
      nothing of the list: a sender on another thread waits for the turn of
      the thread that delivers; a removal on another thread waits while the
      delivering thread tells that very listener; the owner's destructor
      waits for another thread's delivery to end. The waiter may hold the
      script lock (a compile's onInit sets a pack, a wrapper it drops leaves
      a list). None closes a cycle, as no call in flight waits for the
      script lock without bound: on the message thread and the sample
      loading thread a script callback waits at most 20 ms and is then
      queued, on the road it runs at once as the road's own, on a host's
      thread it is queued, on an audio thread dropped. So the call in flight
      ends, and the wait with it.
    - A sampler that lets go of a sound (a synchronous edit of its map, a
      clear of every sound, its own end) first waits for a voice's fill
      already running on the sample loading thread
      (SampleLoader::waitUntilARunningFillEnded): a voice's reset stops no
      fill that began, and that fill reads the sound. A fill takes none of
      the sampler's locks, only the sound's own, and ends, so the wait ends
      where a clear is asked under the sample lock too; on the loading
      thread none runs beside the caller.
    - A sound that joins a map with a sample another sound of it shares
      (the pool hands out one per file) reads that sample's ranges and
      preload anew, and the old preload goes: the sampler first resets its
      voices that stream the sample, whichever sound they play
      (ModulatorSampler::resetVoicesReading), on the caller's thread with
      the audio kept out, as every change of a sound's buffers. A fill reads
      the preload under the sample's own lock, as the new read writes it,
      so nothing waits. A voice of another sampler on the same sample is
      not reset.

    LOCK ORDER (outer first; the lock helper refuses the reverse)
    - script lock, sample lock, iterator lock, audio lock.
    - Every edit of a child list holds the iterator lock (ScopedTreeEditLock),
      the audio lock too while its module is in the running tree. A clear
      (Chain::Handler::clearAsync: a preset's clear, a restore of a chain's
      children) takes its chain out of the running tree and then empties
      its lists while the chain still hangs below the root, where a walk on
      another thread reads them under the iterator lock (ModuleTreeWalker:
      Engine.reloadAllSamples on the script thread while the message thread
      clears the preset before the first block, when both run where asked).
      The lock is held around the list's own change, not while the chain's
      listeners are told nor while a removed module is deleted.
    - script lock, then the presets' listener lock (a filter, custom data,
      a handler joining the list in onInit).
    - script lock, then an event hub's lock (a step that sets a slider pack,
      a wrapper that listens to one). The hub, the pooled updater's tick,
      the change broadcasters, the macro slots' connection listeners, the
      MPE data, the sample manager's preload listeners, a sample map, a
      chain's handler, the expansion handler and the server call their listeners
      with their own lock let go (ListenerCalls): one thread delivers a
      list at a time, another that sends meanwhile waits for its turn, and
      a removal on another thread waits for that listener's call in flight.
      The tree listeners (property, child) take what they queued under
      their lock and deliver it with the lock let go; a change another
      thread makes meanwhile waits for their next delivery. So no listener
      call waits for the script lock beyond the message thread's 20 ms: a
      script callback it runs is a task on the road.
    - script lock, then the script-lock listeners' lock, then the saved
      state's spin locks; the look-and-feel call lock inside the script
      lock. A module's kept values' lock, its control record's growth lock
      and the pool's lock of the tasks that set control values are leaves,
      taken under the script lock or none, each alone. So is a slider
      pack's lock of the script's sets beside the user's edit on its face
      (ScriptSliderPack::setsBesideTheEditLock).
    - script lock, then the first steps' lock of a restore and of a user
      preset's load (UserPresetHandler::getStepsWithoutTheScriptLockLock),
      under which no script lock is taken: the expansion handler and the
      macro tree take only their own, the MIDI assignments and the channel
      filter the audio lock after it.
    - An expansion install runs on the sample loading thread once the audio
      ran; before the first block a thread runs it where it is asked, and
      one asked while another runs waits in the handler's list (its lock
      held only around the list) for the running one to take it after its
      own: two never change the expansion list at once, and nobody waits.
    - An unpacker's fresh file is held by a file lock (flock) from its
      making to its rename, with the archive's bytes written under it; the
      sweep of leftovers only tries that lock, never waits, and holds one it
      got only to remove the file. A writer waits for it only where a sweep
      holds it so, and then takes a fresh name: no cycle, and between
      processes alike.
    - The server's web-thread start lock is a leaf, held only to start the
      thread (a base address set under the script lock) or to mark it
      stopped. So is its transfers' lock, held only to list a request or
      take it off, or to mark the transfers ended and copy their list: the
      cancels are made with it let go.
    - The DSP library registry's list lock (one for the process, which the
      script threads of every instance share) is innermost: it guards only
      the registry's lists, and a library is opened and closed with it let
      go. The registry keeps no instance's controller.
    - Five lists call their listeners under their own lock, which closes no
      cycle: a mouse-callback component's (the component, its listeners,
      the face's wrappers, and their joins and leaves live on the message
      thread, so no other thread takes it; the script callback a call asks
      for waits at most 20 ms and is then queued), and the overlay
      broadcaster's (its pass on the message thread tells the editor,
      which only shows the overlay; a sender on another thread holds it
      only to set the message). A third, the keyboard state's message
      listeners, are told on the message thread, and their one listener,
      the MPE keyboard, only queues the message for itself; a fourth, a
      table editor's edit listeners, are the editor's one wrapper, joined,
      left and told from the editor's mouse on the message thread (the
      popup text it asks for tries the script lock for at most 20 ms).
      A MIDI player tells its sequence listeners on the message thread
      within a try of its listeners' read-write spin lock (refused while a
      listener joins or leaves: the next tick tries again), and a script
      player's callback there waits at most 20 ms for the script lock and
      is then queued; a join or leave (a script player made in onInit,
      under the script lock) spins for the write hold only while those
      bounded calls last. Its playback listeners are told on the audio
      thread within a try of their own read lock, skipped when refused.
    - A chain's handler never tells its listeners on an audio thread: a
      bypass set there (a script's note callback) is told on the message
      thread through the dispatcher, once per modulator for the changes
      made until then, since a listener (a global modulator container)
      takes the audio lock and the heap. The post is the modulator's
      standing one (LockFreeDispatcher::StandingPost, made with it): its
      place beyond the dispatcher's ring waits for it, so a full ring (the
      message thread far behind) takes no memory and loses nothing, and it
      keeps its place among the dispatcher's jobs in the one order. A
      module's rebuild asked there (a script's slot swap in a note callback:
      Processor::sendRebuildMessage, once per burst of changes) waits in the
      module's own standing post the same way; asked on any other thread it
      is posted as before, at once on the message thread.
    - The audio thread takes none of these but its tries of the script lock
      and the audio lock.
*/
